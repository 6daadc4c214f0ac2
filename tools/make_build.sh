#!/bin/sh
# The build step of `make run` (and of `make install`): configures BUILD_DIR
# and builds the given targets, quietly: nothing but a progress line on a
# terminal, the whole output of a step that fails, and one line at the end.
# The whole log is BUILD_DIR/make-build.log.
#
# Usage: make_build.sh COMMAND BUILD_DIR JOBS TARGETS [CMAKE_OPTION...]
#   COMMAND  how the report's lines begin ("make run")
#   TARGETS  the targets to build, separated by spaces, in one argument
set -u
report=$1
build=$2
jobs=$3
targets=$4
shift 4

log=$build/make-build.log
. "$(dirname "$0")/steps.sh"

step configure cmake -S . -B "$build" --log-level=WARNING "$@"
# shellcheck disable=SC2086 # the targets are words
step build cmake --build "$build" -j"$jobs" --target $targets
echo "$report: built in $build/ (the whole log: $log)"
