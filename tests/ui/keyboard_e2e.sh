#!/usr/bin/env bash
# The real program on a real X server, driven with real key presses: open it
# in a directory holding one file, Tab to the file list, Space, Enter, and
# check the dump it writes. Also checks the title and client size, and takes
# a screenshot of the window.
# Usage: keyboard_e2e.sh HEXLOOM_BINARY SCREENSHOT_PNG
# Needs HEXLOOM_TEST_DISPLAY (an Xvfb started with -noreset); skips without.
set -euo pipefail
binary=$1
screenshot=$2
if [[ -z "${HEXLOOM_TEST_DISPLAY:-}" ]]; then
  echo "HEXLOOM_TEST_DISPLAY is not set: no X server to test on" >&2
  exit 77
fi
export DISPLAY=$HEXLOOM_TEST_DISPLAY
source "$(dirname "$0")/real_program.sh"

# Bytes 0..19: two lines in the default 16-byte layout.
printf '\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13' \
  >"$work/sample.dat"
expected=$'00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n10 11 12 13\r\n'

(cd "$work" && exec "$binary") &
pid=$!

window=$(find_window "$DISPLAY")
[[ -n "$window" ]] || { echo "FAIL: the window did not appear" >&2; exit 1; }

name=$(xdotool getwindowname "$window")
[[ "$name" == "$HEXLOOM_TITLE" ]] || { echo "FAIL: title is '$name'" >&2; exit 1; }
geometry=$(xwininfo -id "$window")
width=$(awk '/^ *Width:/ {print $2}' <<<"$geometry")
height=$(awk '/^ *Height:/ {print $2}' <<<"$geometry")
[[ "$width" == 442 && "$height" == 293 ]] || {
  echo "FAIL: client area is ${width}x${height}, not 442x293" >&2
  exit 1
}

mkdir -p "$(dirname "$screenshot")"
import -window "$window" "$screenshot"

xdotool windowfocus --sync "$window"
sleep 0.3
# Drive1 has the focus: Tab to Dir1, Tab to File1, Space selects its first
# (only) file, Enter presses the default button.
xdotool key --delay 100 Tab Tab space Return

for _ in $(seq 100); do
  [[ -f "$work/sample.bin" ]] && break
  sleep 0.1
done
[[ -f "$work/sample.bin" ]] || { echo "FAIL: no sample.bin was written" >&2; exit 1; }
printf '%s' "$expected" >"$work/expected"
if ! cmp -s "$work/expected" "$work/sample.bin"; then
  echo "FAIL: sample.bin differs:" >&2
  od -c "$work/sample.bin" >&2
  exit 1
fi
echo "PASS: converted by keyboard; title and 442x293 client area checked; screenshot $screenshot"
