#!/bin/sh
# Runs folder_order.sh on small trees made here, one a case: that it passes a
# tree in order, and fails, naming the include, on each way out of order.
#
# Usage: folder_order_test.sh FOLDER_ORDER_SCRIPT
set -eu
script=${1:?usage: folder_order_test.sh FOLDER_ORDER_SCRIPT}
work=$(mktemp -d "${TMPDIR:-/tmp}/qxorder-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# A tree in order: each file of a case is one of these, plus the case's own.
# Lines are "path|line of the file".
inOrder='main.cpp|#include "frame/frame.h"
frame/frame.h|#include "console/console.h"
frame/frame.h|#include <string>
console/console.h|#include "platform/platform.h"
platform/platform.h|#include "platform/text_screen.h"
platform/text_screen.h|#include <array>
platform/terminal/screen_output.h|#include "platform/text_screen.h"
platform/terminal/screen_output.cpp|#include "screen_output.h"
platform/terminal/screen_output.cpp|#include <term.h>
platform/posix/real_terminal.cpp|#include "platform/terminal/screen_output.h"
platform/posix/real_terminal.cpp|#include "platform/platform.h"'

# Makes the tree of `lines` in a new folder and prints its name.
makeTree() {
  tree=$(mktemp -d "$work/tree-XXXXXX")
  printf '%s\n' "$1" | while IFS='|' read -r path line; do
    [ -n "$path" ] || continue
    mkdir -p "$tree/$(dirname "$path")"
    printf '%s\n' "$line" >>"$tree/$path"
  done
  echo "$tree"
}

# check NAME EXPECTED-STATUS EXPECTED-OUTPUT EXTRA-LINES
check() {
  tree=$(makeTree "$inOrder
$4")
  status=0
  output=$(sh "$script" "$tree" 2>&1) || status=$?
  if [ "$status" -ne "$2" ] || [ "$output" != "$3" ]; then
    printf 'FAIL %s: status %s (wanted %s), said:\n%s\nwanted:\n%s\n' "$1" "$status" "$2" "$output" "$3"
    failed=1
  else
    printf 'ok   %s\n' "$1"
  fi
}

check "a tree in order" 0 "" ""
check "the terminal's bytes including the system layer" 1 \
  "platform/terminal/screen_output.cpp: includes platform/posix/real_terminal.h, which is above platform/terminal" \
  'platform/posix/real_terminal.h|#include "platform/platform.h"
platform/terminal/screen_output.cpp|#include "platform/posix/real_terminal.h"'
check "the platform's own files including its terminal part" 1 \
  "platform/text_screen.h: includes platform/terminal/screen_output.h, which is above platform" \
  'platform/text_screen.h|#include "platform/terminal/screen_output.h"'
check "a part of the platform with no place" 1 \
  "platform/other/thing.cpp: includes platform/platform.h; platform/other has no place in the order of platform" \
  'platform/other/thing.cpp|#include "platform/platform.h"'
check "a header of our own in <...>, by its path" 1 \
  "frame/frame.cpp: includes <console/console.h>, a header of our own, with <...> instead of quotes" \
  'frame/frame.cpp|#include <console/console.h>'
check "a header of our own in <...>, beside the file" 1 \
  "frame/frame.cpp: includes <frame.h>, a header of our own, with <...> instead of quotes" \
  'frame/frame.cpp|  #  include <frame.h>'
check "a header of our own in <...> that breaks the order as well" 1 \
  "console/keys.cpp: includes <frame/frame.h>, a header of our own, with <...> instead of quotes" \
  'console/keys.cpp|#include <frame/frame.h>'
check "a folder including one above it" 1 \
  "console/keys.cpp: includes frame/frame.h, which is above console" \
  'console/keys.cpp|#include "frame/frame.h"'

exit $failed
