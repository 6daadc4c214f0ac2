#!/usr/bin/env bash
# The README's commands and the package on another Debian release (default
# 13, trixie), as a newcomer meets them: a minimal Debian (debootstrap
# --variant=minbase, from the mirror apt uses on this machine) with only git
# and make installed, this checkout cloned into root's home (0700 there),
# then `make run` (no terminal: it must build and reach the program),
# `make test`, `make deb` with its tests and lintian, the source package
# through lintian, and the package's own tests (debian/tests) run by
# autopkgtest on the installed package. Before `make test` the packages
# that the README names for the package and printing tests are installed,
# so that no test is skipped; everything else comes from the project's own
# steps.
#
# Everything it keeps lies in build-ci-debian/ of the checkout: the root
# made by debootstrap (as a tar, remade after a week), the packages apt
# downloads, the logs. Of the machine it changes nothing but installing
# debootstrap where it is missing; its mounts are undone on the way out
# (an end, a failure, INT or TERM). Where this machine cannot make such a
# root (not root, no debootstrap, no mirror, no right to mount or chroot),
# it says why and ends with status 77: skipped, never passed.
#
# Usage: .ci/debian_root.sh [RELEASE]   (as root; JOBS=N limits the jobs of
# make's commands there, which use every core by default)
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD
release=${1:-trixie}
work=$checkout/build-ci-debian
cache=$work/cache
root=$work/root-$release
log=$work/$release.log
jobs=${JOBS:+ JOBS=$JOBS}
say="ci: Debian $release"

skip() {
  echo "$say: SKIPPED: $*"
  exit 77
}
fail() {
  echo "$say: FAILED: $*"
  echo "$say: the whole log: $log"
  exit 1
}

# The mount points below the root, the deepest first.
mounts_below() {
  awk -v root="$root" 'index($2, root "/") == 1 || $2 == root { print $2 }' /proc/self/mounts | sort -r
}
# The root goes only once nothing is mounted below it, or rm would reach
# into what is mounted there.
cleanup() {
  local point
  if [[ -d $root/root/qxstart/build ]]; then
    mkdir -p "$work/logs-$release"
    cp "$root"/root/qxstart/build/make-*.log "$work/logs-$release/" 2>/dev/null || :
  fi
  for point in $(mounts_below); do
    umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || :
  done
  if [[ -z $(mounts_below) ]]; then
    rm -rf -- "$root"
  else
    echo "$say: still mounted below $root, left in place: $(mounts_below | tr '\n' ' ')"
  fi
}

# Interrupted: the command running in the root is ended first (timeout
# passes the signal on to all it started), then the way out unmounts.
child=
stop() {
  if [[ -n $child ]]; then
    kill -TERM "$child" 2>/dev/null || :
    wait "$child" 2>/dev/null || :
  fi
  echo "$say: interrupted"
  exit "$1"
}

[[ $(id -u) == 0 ]] || skip "needs root (debootstrap, mount and chroot)"
mkdir -p "$cache/archives" "$cache/debootstrap"
: >"$log"
if ! command -v debootstrap >/dev/null; then
  echo "$say: installing debootstrap"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >"$log" 2>&1 ||
    skip "debootstrap is not installed and apt-get could not install it (see $log)"
fi
command -v chroot >/dev/null || skip "chroot is not installed (coreutils)"

# The first mirror of this machine's apt sources (deb822 or one-line form).
# A missing file is no mirror, not a failure.
mirror=$({ sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null || :; } | head -n 1)
[[ -n $mirror ]] ||
  mirror=$({ sed -n 's/^deb  *\(\[[^]]*\] *\)\{0,1\}\([^ ]*\).*/\2/p' /etc/apt/sources.list \
    /etc/apt/sources.list.d/*.list 2>/dev/null || :; } | head -n 1)
[[ -n $mirror ]] || skip "no apt mirror found in /etc/apt/sources.list or /etc/apt/sources.list.d"

seconds() { date +%s; }
t_start=$(seconds)
trap cleanup EXIT
trap 'stop 130' INT
trap 'stop 143' TERM
cleanup
[[ ! -e $root ]] || fail "a root of an earlier run is still mounted"

# The root: unpacked from the kept tar, made afresh when there is none or
# it is a week old (the rest is brought up to date by apt below).
base=$cache/$release-minbase.tar
[[ -f $base && -z $(find "$base" -mtime +6) ]] || rm -f -- "$base"
if [[ -f $base ]]; then
  made="unpacked from the debootstrap of $(date -r "$base" +%F) kept in $cache"
else
  echo "$say: debootstrap --variant=minbase $release from $mirror"
  mkdir -p "$root"
  debootstrap --variant=minbase --cache-dir="$cache/debootstrap" "$release" "$root" "$mirror" >>"$log" 2>&1 ||
    skip "debootstrap could not make a minimal $release from $mirror: $(tail -n 1 "$log")"
  tar --numeric-owner --xattrs -C "$root" -cf "$base.part" . && mv -- "$base.part" "$base"
  rm -rf -- "$root"
  made="made by debootstrap"
fi
mkdir -p "$root"
chmod 755 "$root"
# The root is a mount of its own, as a machine's / is, and a private one:
# tests that make a mount namespace can then keep their mounts to
# themselves there (unshare makes / private, which fails on a plain
# directory), and nothing mounted inside reaches this machine.
mount --bind "$root" "$root" 2>>"$log" || skip "no right to mount (the root on itself): $(tail -n 1 "$log")"
mount --make-private "$root"
tar --numeric-owner --xattrs -C "$root" -xpf "$base"
t_root=$(seconds)
number=$(sed -n 's/^VERSION_ID="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$root/etc/os-release")
say="ci: Debian ${number:+$number }($release)"

# The kernel's file systems, a /dev of its own with the few devices a
# system needs and a private pseudo-terminal instance, and apt's package
# cache from build-ci-debian/.
mount -t proc proc "$root/proc" 2>>"$log" || skip "no right to mount (proc in the root): $(tail -n 1 "$log")"
mount -t sysfs sysfs "$root/sys"
mount -t tmpfs -o mode=755,nosuid dev "$root/dev"
for node in null zero full random urandom tty; do
  touch "$root/dev/$node"
  mount --bind "/dev/$node" "$root/dev/$node"
done
mkdir -p "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=620,gid=5 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || :
# This machine's way to its mirror (a proxy, a snapshot's validity) holds there too.
for conf in /etc/apt/apt.conf.d/*; do
  if grep -Eq 'Acquire::(([a-z]+::)?Proxy|Check-Valid-Until|Check-Date)' "$conf" 2>/dev/null; then
    cp -- "$conf" "$root/etc/apt/apt.conf.d/"
  fi
done
chroot "$root" /bin/true 2>>"$log" || skip "no right to chroot: $(tail -n 1 "$log")"

# A command in the root as root's login shell, in the clone, with nothing
# of this machine's environment but a proxy; its output goes to the log.
# It runs in the background, so that a signal reaches this script at once.
in_root() {
  local limit=$1 status=0
  shift
  echo "---- $release: $*" >>"$log"
  chroot "$root" /usr/bin/env -i HOME=/root ${http_proxy:+http_proxy=$http_proxy} \
    ${https_proxy:+https_proxy=$https_proxy} ${no_proxy:+no_proxy=$no_proxy} \
    timeout "$limit" /bin/bash -lc "cd /root/qxstart 2>/dev/null || cd; $*" </dev/null >>"$log" 2>&1 &
  child=$!
  wait "$child" || status=$?
  child=
  return "$status"
}

export DEBIAN_FRONTEND=noninteractive
in_root 900 "apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get -y -q upgrade &&
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends git make" ||
  fail "apt-get could not bring the root up to date and install git and make"
chmod 700 "$root/root"
git clone -q --no-hardlinks "$checkout" "$root/root/qxstart"
commit=$(git -C "$root/root/qxstart" log -1 --format='%h %s' | cut -c1-60)
t_ready=$(seconds)
echo "$say: root $made in $((t_root - t_start)) s, up to date with git and make in $((t_ready - t_start)) s; cloned $commit"

# The output of the last command run in the root that began with the
# words: the lines of the log from its marker to the next one.
last_output() {
  awk -v mark="---- $release: $1" -v any="---- $release: " '
    index($0, any) == 1 { on = index($0, mark) == 1; if (on) text = ""; next }
    on { text = text $0 "\n" }
    END { printf "%s", text }' "$log"
}

# What a command of make installed: from its line, folded to 80 columns.
installed_by() {
  last_output "$1" | awk -v line="^$1: installing the missing packages:" '
    $0 ~ line { on = 1; sub(/^.*packages: */, ""); list = $0; next }
    on && /^[a-z0-9.+ :-]+$/ { list = list " " $0; next }
    { on = 0 }
    END { $0 = list; $1 = $1; print }'
}

# 1. make run, without a terminal: it builds, starts the program, which
# refuses for want of a terminal.
in_root 900 "make run$jobs" && fail "make run ended with status 0 without a terminal"
last_output "make run" | grep -q '^qxstart: ' ||
  fail "make run did not reach the program: $(last_output "make run" | tail -n 3)"
t_run=$(seconds)
installed_by_run=$(installed_by "make run")

# 2. make test with every test: the README's packages for the package tests
# and the printing test first; the rest is make test's own to install.
in_root 900 "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  build-essential dpkg-dev debhelper lintian debootstrap cups cups-filters cups-ipp-utils poppler-utils" ||
  fail "could not install the README's packages for the package and printing tests"
t_extra=$(seconds)
test_status=0
in_root 2400 "make test$jobs" || test_status=$?
t_test=$(seconds)
test_output=$(last_output "make test")
summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of' <<<"$test_output" | tail -n 1 | sed 's/^ *//')
skipped=$(awk '/^Skipped:$/ { on = 1; next } on && /^  [^ ]/ { ++n } END { print n + 0 }' <<<"$test_output")
installed_by_test=$(installed_by "make test")
[[ $test_status == 0 ]] || fail "make test ended with status $test_status (${summary:-no summary}); $(tail -n 20 <<<"$test_output")"
[[ $skipped == 0 ]] || fail "make test skipped $skipped tests: $(sed -n '/^Skipped:$/,$p' <<<"$test_output")"

# 3. make deb, with its tests, and lintian's verdict of it.
deb_status=0
in_root 2400 "make deb$jobs" || deb_status=$?
t_deb=$(seconds)
deb_output=$(last_output "make deb")
[[ $deb_status == 0 ]] || fail "make deb ended with status $deb_status: $(tail -n 20 <<<"$deb_output")"
grep -q '^make deb: .*the tests passed in the build' <<<"$deb_output" || fail "make deb did not run the tests"
grep -q '^make deb: lintian: no tags' <<<"$deb_output" || fail "lintian: $(sed -n '/lintian says/,$p' <<<"$deb_output")"

# 4. The source package, where lintian reads debian/tests/control.
in_root 600 'rm -rf /tmp/source && mkdir -p /tmp/source/qxstart &&
  git archive HEAD | tar -x -C /tmp/source/qxstart && cd /tmp/source && dpkg-source -b qxstart &&
  lintian --fail-on error,warning qxstart_*.dsc 2>&1 | grep -v "running with root privileges" | tee lint.out &&
  test ! -s lint.out' || fail "lintian on the source package: $(last_output "rm -rf /tmp/source" | tail -n 10)"

# 5. The package's own tests on the installed package, as Debian runs them.
in_root 900 "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends autopkgtest" ||
  fail "could not install autopkgtest"
in_root 900 "autopkgtest build/qxstart_*.deb . -- null" ||
  fail "autopkgtest: $(last_output "autopkgtest" | sed -n '/@@@@ summary/,$p')"
t_auto=$(seconds)
results=$(last_output "autopkgtest" | sed -n '/@@@@ summary/,$p' | grep -c ' PASS' || :)

echo "$say: make run reached the program in $((t_run - t_ready)) s (it installed ${installed_by_run:-nothing})"
echo "$say: make test in $((t_test - t_extra)) s: ${summary}, $skipped skipped" \
  "(the README's package and printing test tools installed in $((t_extra - t_run)) s before it;" \
  "make test installed ${installed_by_test:-nothing})"
echo "$say: make deb with its tests in $((t_deb - t_test)) s, lintian: no tags (source package too)"
echo "$say: autopkgtest: $results of $results passed in $((t_auto - t_deb)) s"
echo "$say: passed in $((t_auto - t_start)) s in all; the whole log: $log"
