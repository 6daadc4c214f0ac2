#!/bin/sh
# Checks the manual page against the source: every environment variable the
# program reads (getenv or secure_getenv of a name, or of a constant naming
# one) is a tag of ENVIRONMENT, and every exit status it returns (main's
# Status constants, each ProgramEnd's status, 128 + the signal of an ending
# signal) is a tag of EXIT STATUS. Prints each one missing and fails.
#
# Usage: man_page_facts.sh SOURCE_FOLDER MANUAL_PAGE
set -eu
src=${1:?usage: man_page_facts.sh SOURCE_FOLDER MANUAL_PAGE}
page=${2:?usage: man_page_facts.sh SOURCE_FOLDER MANUAL_PAGE}
failed=0

sources() { find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) -exec cat {} +; }

# The tags of one section: the line after each .TP, its words without the
# font macro, quotes and commas (".BR LC_ALL \", \" LANG" gives both names).
tags() {
  awk -v section="$1" '
    /^\.SH / { inside = ($0 == ".SH " section || $0 == ".SH \"" section "\""); next }
    inside && tag { sub(/^\.[A-Z]+ /, ""); gsub(/[",]/, " "); print; tag = 0; next }
    inside && /^\.TP/ { tag = 1 }
  ' "$page" | tr ' ' '\n' | sed 's/\\-/-/g' | grep -v '^$' || true
}

# Words of the section's text, for the sentence on signals.
section_text() {
  awk -v section="$1" '/^\.SH / { inside = ($0 == ".SH " section); next } inside' "$page"
}

missing() {
  echo "man_page_facts: $1"
  failed=1
}

# Environment variables: names given to getenv as they are, constants
# looked up where they are defined.
environment_tags=$(tags ENVIRONMENT)
read_names=$(sources | grep -oE '(secure_)?getenv\([^)]*\)' | sed -E 's/^(secure_)?getenv\(//; s/\)$//; s/^([A-Za-z_][A-Za-z0-9_]*::)*//' | sort -u)
variables=""
for name in $read_names; do
  case $name in
    \"*\") variables="$variables ${name#\"}"; variables=${variables%\"} ;;
    *)
      value=$(sources | sed -nE "s/.*constexpr[^=]*[^A-Za-z0-9_]$name *= *\"([^\"]*)\".*/\1/p" | head -n 1)
      if [ -z "$value" ]; then
        missing "getenv($name): no constant of that name with the variable's name in $src"
      else
        variables="$variables $value"
      fi ;;
  esac
done
# Constants that name a variable are documented even when not read here
# (QX_PRINT_TITLE is set for a spooler).
variables="$variables $(sources | sed -nE 's/.*constexpr const char\* *[A-Za-z0-9_]*Variable *= *"([^"]*)".*/\1/p')"
for variable in $(printf '%s\n' $variables | sort -u); do
  printf '%s\n' "$environment_tags" | grep -qxF "$variable" ||
    missing "$variable is read by the program but is not in ENVIRONMENT"
done

# Exit statuses.
exit_tags=$(tags "EXIT STATUS")
statuses=$( {
  sed -nE 's/^ *constexpr int Status[A-Za-z]* *= *([0-9]+);.*/\1/p' "$src/main.cpp"
  sources | grep -oE 'ProgramEnd\{[^{}]*, *[0-9]+\}' | sed -E 's/.*, *([0-9]+)\}/\1/'
} | sort -un)
if [ -z "$statuses" ]; then
  missing "no exit status found in $src (main.cpp's Status constants, ProgramEnd)"
fi
for status in $statuses; do
  printf '%s\n' "$exit_tags" | grep -qxF "$status" ||
    missing "exit status $status is returned by the program but is not in EXIT STATUS"
done
for base in $(sources | sed -nE 's/.*_exit\(([0-9]+) *\+ *signal\).*/\1/p' | sort -u); do
  section_text "EXIT STATUS" | grep -qF "$base + its number" ||
    missing "the status $base + the signal's number is not in EXIT STATUS"
done

exit $failed
