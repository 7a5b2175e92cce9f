#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program on a real X server, stopped by a signal: SIGTERM, SIGINT
# or SIGHUP during a conversion aborts it and closes the window, leaving no
# dump and no temporary file; in a batch it stops the rest too and keeps the
# dumps already made; during the overwrite question it answers No and
# closes, leaving the old dump.
# Usage: stop_signal_e2e.sh HEXLOOM_BINARY
# Needs HEXLOOM_TEST_DISPLAY (an Xvfb started with -noreset); skips without.
set -euo pipefail
binary=$(realpath "$1")
source "$(dirname "$0")/../support/shell.sh"
[[ -n "${HEXLOOM_TEST_DISPLAY:-}" ]] || skip "HEXLOOM_TEST_DISPLAY is not set: no X server to test on"
export DISPLAY=$HEXLOOM_TEST_DISPLAY
source "$(dirname "$0")/real_program.sh"

# start [SELECTION_KEY]: the program in $work, with the file list's first
# file selected (or what SELECTION_KEY selects) and Enter pressed.
start() {
  (cd "$work" && exec "$binary") &
  pid=$!
  focus_program
  xdotool key --delay 100 Tab Tab "${1:-space}" Return
}

# converting_unnamed: the new text's (unnamed) file is open.
converting_unnamed() { [[ -n "$(find "/proc/$pid/fd" -lname "$work/*(deleted)" 2>/dev/null)" ]]; }

# ended: the program has exited.
ended() { ! kill -0 "$pid" 2>/dev/null; }

# stopped SIGNAL: sends it and waits for the program to end by itself.
stopped() {
  kill -s "$1" "$pid"
  wait_for 10 ended || fail_now "SIG$1: the program is still running"
  wait "$pid" || true
  pid=
}

# A sparse source, long to convert and free to make; without an extension
# it is listed before its dump.
truncate -s 300M "$work/big"
for signal in TERM INT HUP; do
  start
  wait_for 5 converting_unnamed || fail_now "SIG$signal: the conversion did not start"
  stopped "$signal"
  names=$(ls -A "$work" | tr '\n' ' ')
  [[ "$names" == "big " ]] || fail_now "SIG$signal during a conversion left: $names"
done

# A batch of three (a, big, c in the list's order), stopped in its second
# file: the first dump stays whole, nothing comes of the others.
printf 'hi' >"$work/a"
printf 'x' >"$work/c"
start ctrl+a
second_converting() { [[ -e "$work/a.bin" ]] && converting_unnamed; }
wait_for 5 second_converting || fail_now "batch: the second file's conversion did not start"
stopped TERM
[[ "$(cat "$work/a.bin")" == $'68 69\r' ]] || fail_now "batch: a.bin is not the dump of a"
names=$(ls -A "$work" | tr '\n' ' ')
[[ "$names" == "a a.bin big c " ]] || fail_now "SIGTERM during a batch left: $names"
rm "$work/a" "$work/a.bin" "$work/c"

printf 'old dump' >"$work/big.bin"
start
asking() { [[ -n "$(xdotool search --name '^上書き確認$' 2>/dev/null)" ]]; }
wait_for 5 asking || fail_now "no overwrite question"
stopped TERM
[[ "$(cat "$work/big.bin")" == "old dump" ]] || fail_now "SIGTERM during the question changed big.bin"
names=$(ls -A "$work" | tr '\n' ' ')
[[ "$names" == "big big.bin " ]] || fail_now "SIGTERM during the question left: $names"
finish "SIGTERM, SIGINT and SIGHUP abort and close, a batch's rest too; during the question they answer No"
