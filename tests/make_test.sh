#!/bin/sh
# What `make test` runs after its package check: configures and builds the
# tests in BUILD_DIR, runs them all with ctest, and reports in a few lines
# that fit an 80-column terminal: the whole output of each failing build or
# test, ctest's summary with the time per label, and each skipped test with
# its reason. On a terminal one progress line shows what runs and is erased
# when it is done; in a pipe nothing but the report is written.
#
# Usage: make_test.sh BUILD_DIR JOBS [CMAKE_OPTION...]
set -u
build=$1
jobs=$2
shift 2

report="make test"
log=$build/make-test.log
. "$(dirname "$0")/../tools/steps.sh"

step configure cmake -S . -B "$build" --log-level=WARNING "$@"
step build cmake --build "$build" -j"$jobs"

# ctest's lines are padded to the longest test name: only the failing ones
# are shown, shortened, each with the output that follows it.
cd "$build" || exit 1
{ ctest --output-on-failure -j"$jobs" 2>&1; echo $? >make-test.status; } |
  awk -v progress="$progress" -v erase="$erase" \
      -v details=Testing/Temporary/LastTest.log '
    function clear() { if (progress == "yes") { printf "\r%s", erase; fflush() } }
    # Prints text in lines of at most 80 columns, long test names broken
    # after a dot, slash or space and carried on further indented.
    function fit(text, indent,    cut, i, c) {
      while (length(text) > 80) {
        cut = 0
        for (i = 80; i > 20 && !cut; --i) {
          c = substr(text, i, 1)
          if (c == "." || c == "/" || c == " ") cut = i
        }
        if (!cut) cut = 80
        print substr(text, 1, substr(text, cut, 1) == " " ? cut - 1 : cut)
        text = indent substr(text, cut + 1)
      }
      print text
    }
    /^ *Start +[0-9]+: / { failing = 0; next }
    /^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: / {
      failing = 0
      name = $4
      result = $0
      sub(/^.* \.+ */, "", result)
      sub(/^\*\*\*/, "", result)
      if (progress == "yes") {
        printf "\r%s%s", erase, substr("test " $1 " " name, 1, 79); fflush()
      }
      if (result ~ /^Skipped/) { skipped[++skips] = name; next }
      if (result !~ /^Passed/) {
        clear()
        fit("FAILED " name ": " result, "    ")
        failing = 1
      }
      next
    }
    /tests passed, [0-9]+ tests? failed out of/ { clear(); failing = 0; summary = 1 }
    /^The following tests did not run:/ { listing = 1; next }
    /^The following tests FAILED:/ { listing = 0 }
    listing { next }
    failing { print; next }
    summary { sub(/^\t/, "  "); fit($0, "        ") }
    END {
      clear()
      if (skips == 0) exit
      # A skipped GoogleTest test writes "file:line: Skipped" and the reason
      # on the next line; other tests, the reason as their last line.
      while ((getline line < details) > 0) {
        if (line ~ /^[0-9]+\/[0-9]+ Testing: /) {
          current = line; sub(/^[^:]*: /, "", current); last = ""; marked = 0
        } else if (line ~ /: Skipped$/) {
          marked = 1
        } else if (marked == 1) {
          reason[current] = line; marked = 2
        } else if (line == "<end of output>") {
          if (!(current in reason) && last != "") reason[current] = last
        } else if (line != "") {
          last = line
        }
      }
      print "Skipped:"
      for (i = 1; i <= skips; ++i) {
        why = (skipped[i] in reason) ? reason[skipped[i]] : "(no reason given)"
        fit("  " skipped[i] ": " why, "      ")
      }
    }'
exit "$(cat make-test.status)"
