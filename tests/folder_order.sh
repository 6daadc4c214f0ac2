#!/bin/sh
# Checks that the folders of src/ use each other in one downward order:
#
#   main.cpp -> frame -> date, setup, manual, printing -> console -> state -> platform
#
# A file may include headers of its own folder and of folders below it. The
# four screen folders in the middle share a level: among them an include may
# go either way, but the folders must not form a cycle. The one tie allowed
# both ways is the manual's with the printing actions, and only through the
# two headers named below. For the rest, everything inside src/platform
# counts as one folder; inside it, its two parts meet one way only:
#
#   platform/posix -> platform/terminal -> platform (its own files)
#
# A header of our own is included with quotes, never with <...>, which would
# hide it from this check.
#
# Usage: folder_order.sh SRC_DIR. Prints each include that breaks the order
# and fails; prints nothing and succeeds when the order holds.
set -eu
src=${1:?usage: folder_order.sh SRC_DIR}
cd "$src"

# Every quoted include of the application half and the platform, as
# "including-file included-path", one a line; an include of our own in
# <...> as "including-file <included-path>".
find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort | while read -r file; do
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" |
    while read -r included; do
      echo "$file $included"
    done
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$file" |
    while read -r included; do
      if [ -f "$included" ] || [ -f "$(dirname "$file")/$included" ]; then
        echo "$file <$included>"
      fi
    done
done | awk '
  BEGIN {
    level["platform"] = 0
    level["state"] = 1
    level["console"] = 2
    level["date"] = 3; level["setup"] = 3; level["manual"] = 3; level["printing"] = 3
    level["frame"] = 4
    level["."] = 5 # main.cpp
    # The manual and the printing actions meet through these two headers only.
    tie["manual printing"] = "printing/printer.h"
    tie["printing manual"] = "manual/manual.h"
    # The parts of src/platform, among themselves.
    part["platform"] = 0
    part["platform/terminal"] = 1
    part["platform/posix"] = 2
    bad = 0
  }
  function folderOf(path,   parts) {
    if (path !~ /\//)
      return "."
    split(path, parts, "/")
    return parts[1]
  }
  # The part of src/platform that holds a path of it: the folder below
  # platform/, or platform itself for its own files.
  function partOf(path,   parts, count) {
    count = split(path, parts, "/")
    return count > 2 ? parts[1] "/" parts[2] : parts[1]
  }
  $2 ~ /^</ {
    printf "%s: includes %s, a header of our own, with <...> instead of quotes\n", $1, $2
    bad = 1
    next
  }
  {
    from = folderOf($1)
    # A header beside the including file, named without its folder.
    to = ($2 ~ /\//) ? folderOf($2) : from
    if (!(from in level)) {
      printf "%s: folder %s has no place in the order\n", $1, from
      bad = 1
      next
    }
    if (!(to in level)) {
      printf "%s: includes %s, which is outside src/\n", $1, $2
      bad = 1
      next
    }
    if (from == to && from == "platform") {
      fromPart = partOf($1)
      toPart = ($2 ~ /\//) ? partOf($2) : fromPart
      if (!(fromPart in part) || !(toPart in part)) {
        printf "%s: includes %s; %s has no place in the order of platform\n", $1, $2,
               (fromPart in part) ? toPart : fromPart
        bad = 1
      } else if (part[toPart] > part[fromPart]) {
        printf "%s: includes %s, which is above %s\n", $1, $2, fromPart
        bad = 1
      }
      next
    }
    if (from == to)
      next
    if (level[to] > level[from]) {
      printf "%s: includes %s, which is above %s\n", $1, $2, from
      bad = 1
      next
    }
    if ((from " " to) in tie) {
      if ($2 != tie[from " " to]) {
        printf "%s: includes %s; %s reaches %s only through %s\n", $1, $2, from, to, tie[from " " to]
        bad = 1
      }
      next
    }
    edge[from, to] = 1
    folders[from] = 1
    folders[to] = 1
  }
  END {
    # Which folder reaches which, through any chain of includes.
    for (a in folders)
      for (b in folders)
        reach[a, b] = ((a, b) in edge)
    for (k in folders)
      for (a in folders)
        for (b in folders)
          if (reach[a, k] && reach[k, b])
            reach[a, b] = 1
    for (a in folders)
      for (b in folders)
        if (a < b && reach[a, b] && reach[b, a]) {
          printf "folders %s and %s include each other (a cycle)\n", a, b
          bad = 1
        }
    exit bad
  }'
