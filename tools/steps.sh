# Sourced by the scripts of make's commands: runs their steps with all
# their output into one log file and reports in a few lines. On a terminal
# one progress line shows what runs and is erased when it is done; in a pipe
# nothing but the report is written. Set before sourcing:
#   report  the command, as its lines begin ("make test")
#   log     the log file, emptied here
# and, where a failing step says too much to be read, failure_lines: how
# many of its last lines are shown.

if [ -t 1 ]; then
  erase=$(tput el 2>/dev/null) || erase=$(printf '\033[K')
  progress=yes
else
  erase=
  progress=no
fi
mkdir -p "$(dirname "$log")"
: >"$log"

# Reads lines, shows each (cut to the terminal's width) on the progress line.
show_progress() {
  if [ "$progress" = yes ]; then
    awk -v erase="$erase" -v prefix="$1" \
      '{ printf "\r%s%s", erase, substr(prefix $0, 1, 79); fflush() }
       END { printf "\r%s", erase }'
  else
    cat >/dev/null
  fi
}

# Runs a command with its output into the log; on failure prints what it
# said, less the build's progress lines, and stops with its status.
step() {
  label=$1
  shift
  { "$@" 2>&1; echo $? >"$log.status"; } | tee "$log.step" | show_progress "$label: "
  cat "$log.step" >>"$log"
  status=$(cat "$log.status")
  if [ "$status" != 0 ]; then
    grep -v -e '^\[ *[0-9]*%\] ' -e '^Consolidate compiler generated' "$log.step" |
      tail -n "${failure_lines:-+1}"
    rm -f "$log.step" "$log.status"
    echo "$report: the $label failed (status $status; all of it in $log)"
    exit "$status"
  fi
  rm -f "$log.step" "$log.status"
}
