#!/bin/sh
# `make deb` once its build dependencies are there: builds the Debian
# package from a copy of the tree in BUILD_DIR/package-tree (removed
# afterwards), so that dpkg-buildpackage leaves its results in BUILD_DIR and
# the checkout stays clean, checks it with lintian where lintian is
# installed, and reports in a few lines: the package, lintian's verdict and
# where the whole log is. nocheck in DEB_BUILD_OPTIONS also selects the
# build profile nocheck (and the other way round), so that the tests'
# packages are not needed.
#
# Usage: make_deb.sh BUILD_DIR JOBS
set -u
build=$1
jobs=$2

report="make deb"
log=$build/make-deb.log
failure_lines=60 # of the thousands of the package build
. "$(dirname "$0")/steps.sh"

options=${DEB_BUILD_OPTIONS:-}
case " $options " in
  *" parallel="*) ;;
  *) options="$options parallel=$jobs" ;;
esac
# The option and the profile go together, whichever was given.
profiles=${DEB_BUILD_PROFILES:-}
case " $options $profiles " in
  *" nocheck "*)
    case " $options " in *" nocheck "*) ;; *) options="$options nocheck" ;; esac
    case " $profiles " in *" nocheck "*) ;; *) profiles="$profiles nocheck" ;; esac ;;
esac
# Trimmed, for dpkg reads them as lists of words.
options=$(echo $options)
profiles=$(echo $profiles)

tree=$build/package-tree
rm -rf -- "$tree" "$build"/qxstart_*.deb "$build"/qxstart-dbgsym_*.deb \
  "$build"/qxstart_*.buildinfo "$build"/qxstart_*.changes
mkdir -p "$tree"
step copy sh -c 'tar -cf - --exclude-vcs --exclude="./build*" --exclude="./$1" \
  --exclude=./compile_commands.json . | tar -xf - -C "$2"' copy "$build" "$tree"
step build sh -c 'cd "$1" && DEB_BUILD_OPTIONS="$2" DEB_BUILD_PROFILES="$3" \
  dpkg-buildpackage -us -uc -b' build "$tree" "$options" "$profiles"
rm -rf -- "$tree"

deb=$(ls "$build"/qxstart_*.deb)
size=$(( ($(wc -c <"$deb") + 1023) / 1024 ))
case " $options " in
  *" nocheck "*) tests="without the tests (nocheck)" ;;
  *) tests="the tests passed in the build" ;;
esac
echo "make deb: $deb ($size KiB; $tests)"

if command -v lintian >/dev/null 2>&1; then
  lint=$(lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'running with root privileges')
  printf '%s\n' "$lint" >>"$log"
  if [ -z "$lint" ]; then
    echo "make deb: lintian: no tags (lintian --fail-on error,warning)"
  else
    echo "make deb: lintian says:"
    printf '%s\n' "$lint" | sed 's/^/  /'
  fi
else
  echo "make deb: lintian is not installed (Debian: lintian); the package is not checked"
fi
echo "make deb: beside it the debug symbols (qxstart-dbgsym_*.deb) and the build's"
echo "records (.buildinfo, .changes); the whole log: $log"
