#!/bin/sh
# Runs man_page_facts.sh on a small source tree and page made here, one a
# case: that it passes where the page names everything, and fails, naming
# what is missing, on each way a variable or an exit status can be left out.
#
# Usage: man_page_facts_test.sh MAN_PAGE_FACTS_SCRIPT
set -eu
script=${1:?usage: man_page_facts_test.sh MAN_PAGE_FACTS_SCRIPT}
work=$(mktemp -d "${TMPDIR:-/tmp}/qxfacts-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

mainSource='constexpr int StatusNoTerminal = 1;
constexpr int StatusUsage = 64;
const char* term = std::getenv("TERM");'
otherSource='inline constexpr const char* PrinterVariable = "QX_PRINTER";
inline constexpr const char* PrintTitleVariable = "QX_PRINT_TITLE";
const char* where = getenv(PrinterVariable);
const char* delay = secure_getenv("ESCDELAY");
throw ProgramEnd{EndKind::ExitToDos, 0};
::_exit(128 + signal);'
page='.TH X 1 2027-01-02
.SH ENVIRONMENT
.TP
.B TERM
The terminal.
.TP
.BR QX_PRINTER ", " QX_PRINT_TITLE
The printer.
.TP
.B ESCDELAY
The delay.
.SH EXIT STATUS
.TP
.B 0
Done.
.TP
.B 1
No terminal.
.TP
.B 64
A wrong argument.
.PP
Ended by a signal: 128 + its number.
.SH SEE ALSO'

# check NAME EXPECTED-STATUS EXPECTED-OUTPUT MAIN OTHER PAGE; @SRC@ in the
# expected output stands for the case's source folder.
check() {
  case=$(mktemp -d "$work/case-XXXXXX")
  mkdir -p "$case/src/platform"
  printf '%s\n' "$4" >"$case/src/main.cpp"
  printf '%s\n' "$5" >"$case/src/platform/other.h"
  printf '%s\n' "$6" >"$case/page.1"
  expected=$(printf '%s\n' "$3" | sed "s|@SRC@|$case/src|g")
  status=0
  output=$(sh "$script" "$case/src" "$case/page.1" 2>&1) || status=$?
  if [ "$status" != "$2" ] || [ "$output" != "$expected" ]; then
    echo "FAIL $1: status $status, expected $2"
    echo "  output:   $output"
    echo "  expected: $expected"
    failed=1
  fi
}

without() { printf '%s\n' "$page" | grep -vxF -- "$1"; }

check "the page names everything" 0 "" "$mainSource" "$otherSource" "$page"
check "a variable read by name" 1 \
  "man_page_facts: PATH is read by the program but is not in ENVIRONMENT" \
  "$mainSource" "$otherSource
const char* path = std::getenv(\"PATH\");" "$page"
check "a variable read through its constant" 1 \
  "man_page_facts: QX_PRINT_CHARSET is read by the program but is not in ENVIRONMENT" \
  "$mainSource" "$otherSource
constexpr std::string_view CharsetName = \"QX_PRINT_CHARSET\";
const char* charset = std::getenv(CharsetName);" "$page"
check "a variable read through a constant of a namespace" 1 \
  "man_page_facts: QX_PRINT_CHARSET is read by the program but is not in ENVIRONMENT" \
  "$mainSource" "$otherSource
inline constexpr const char* CharsetName = \"QX_PRINT_CHARSET\";
const char* charset = std::getenv(qx::printing::CharsetName);" "$page"
check "a constant naming a variable that is only set" 1 \
  "man_page_facts: QX_PRINT_TITLE is read by the program but is not in ENVIRONMENT" \
  "$mainSource" "$otherSource" "$(printf '%s\n' "$page" | sed 's/^\.BR QX_PRINTER .*/.B QX_PRINTER/')"
check "a variable whose name begins another's" 1 \
  "man_page_facts: TERM is read by the program but is not in ENVIRONMENT" \
  "$mainSource" "$otherSource" "$(printf '%s\n' "$page" | sed 's/^\.B TERM$/.B TERMINFO/')"
check "a variable named in the text only, not as a tag" 1 \
  "man_page_facts: ESCDELAY is read by the program but is not in ENVIRONMENT" \
  "$mainSource" "$otherSource" \
  "$(printf '%s\n' "$page" | sed '/^\.B ESCDELAY$/,/^The delay\.$/d; s/^The terminal\.$/The terminal; see ESCDELAY./')"
check "getenv of a name that is no constant here" 1 \
  "man_page_facts: getenv(homeVariable): no constant of that name with the variable's name in @SRC@" \
  "$mainSource" "$otherSource
const char* home = getenv(homeVariable);" "$page"
check "a status of main" 1 \
  "man_page_facts: exit status 73 is returned by the program but is not in EXIT STATUS" \
  "$mainSource
constexpr int StatusNoDemoCopy = 73; // as EX_CANTCREAT" "$otherSource" "$page"
check "a status of a ProgramEnd" 1 \
  "man_page_facts: exit status 0 is returned by the program but is not in EXIT STATUS" \
  "$mainSource" "$otherSource" "$(without '.B 0')"
check "a status tag in another section" 1 \
  "man_page_facts: exit status 64 is returned by the program but is not in EXIT STATUS" \
  "$mainSource" "$otherSource" "$(without '.B 64' | sed 's/^\.SH SEE ALSO$/.SH SEE ALSO\n.TP\n.B 64/')"
check "the status of an ending signal" 1 \
  "man_page_facts: the status 128 + the signal's number is not in EXIT STATUS" \
  "$mainSource" "$otherSource" "$(without 'Ended by a signal: 128 + its number.')"
check "the status of an ending signal told in another section" 1 \
  "man_page_facts: the status 128 + the signal's number is not in EXIT STATUS" \
  "$mainSource" "$otherSource" \
  "$(without 'Ended by a signal: 128 + its number.' | sed 's/^The terminal\.$/The terminal; 128 + its number./')"
check "no status found at all" 1 \
  "man_page_facts: no exit status found in @SRC@ (main.cpp's Status constants, ProgramEnd)" \
  'const char* term = std::getenv("TERM");' \
  'inline constexpr const char* PrinterVariable = "QX_PRINTER";
const char* where = getenv(PrinterVariable);
const char* delay = secure_getenv("ESCDELAY");' "$page"

exit $failed
