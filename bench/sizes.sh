#!/bin/sh
# The sizes beside the start-up benchmark: the program of `make run`, the
# packaged one and less, each without its debug information, and the .deb
# of the package beside less's (as apt knows it; "-" where it does not).
#
# Usage: sizes.sh MAKE_RUN_PROGRAM PACKAGED_PROGRAM PACKAGE_DEB
set -u
run=$1
packaged=$2
deb=$3

kib() { echo $(( ($1 + 1023) / 1024 )); }
stripped() {
  copy=$(mktemp)
  strip -o "$copy" "$1" 2>/dev/null || cp "$1" "$copy"
  kib "$(wc -c <"$copy")"
  rm -f "$copy"
}
less_program=$(command -v less)
less_deb=$(apt-cache show --no-all-versions less 2>/dev/null | sed -n 's/^Size: //p' | head -n 1)

printf '\n%-38s %10s %10s %10s\n' "sizes in KiB" "make run" "packaged" "less"
printf '%-38s %10s %10s %10s\n' "program, without debug information" \
  "$(stripped "$run")" "$(stripped "$packaged")" "$(stripped "$less_program")"
printf '%-38s %10s %10s %10s\n' ".deb" "-" "$(kib "$(wc -c <"$deb")")" \
  "$( [ -n "$less_deb" ] && kib "$less_deb" || echo -)"
