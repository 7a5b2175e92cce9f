# SPDX-License-Identifier: MIT
# The shell tests' support, sourced by each: failures counted as they come,
# skips said with their reason, waits with a deadline, and one way to end.
#
#   fail MESSAGE...       records a failure and goes on
#   fail_now MESSAGE...   records a failure and ends the test at once
#   skip REASON...        ends the test as skipped (CTest's code 77)
#   skip_part REASON...   says that a part of the test is skipped, and why
#   wait_for SECONDS COMMAND...
#                         runs COMMAND every 50 ms until it succeeds; false
#                         when SECONDS pass first
#   finish NAME           ends the test: "PASS: NAME", or the count of
#                         failures and exit 1
#   od_dump FILE [WIDTH]  the reference dump of FILE, made by od: WIDTH
#                         bytes a line (16, the default layout, unless
#                         given) in capitals, each line ending in CR LF
# A test adds its own clean-up with `on_exit COMMAND...`; they run in reverse
# order when the script ends, however it ends.

failures=0
_exit_commands=()

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

fail_now() {
  fail "$@"
  finish "${0##*/}"
}

skip() {
  echo "SKIP: $*"
  exit 77
}

skip_part() {
  echo "SKIP: $*"
}

wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

finish() {
  if ((failures)); then
    echo "$failures failed" >&2
    exit 1
  fi
  echo "PASS: $1"
  exit 0
}

od_dump() {
  od -An -v -tx1 -w"${2:-16}" "$1" | sed 's/^ //; s/$/\r/' | tr a-f A-F
}

on_exit() {
  _exit_commands=("$*" "${_exit_commands[@]}")
}

_run_exit_commands() {
  local command
  for command in "${_exit_commands[@]}"; do eval "$command" || true; done
}
trap _run_exit_commands EXIT
