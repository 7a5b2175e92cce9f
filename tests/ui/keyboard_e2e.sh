#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program on a real X server, started with an empty environment (no
# locale at all) and driven with real key presses and mouse clicks:
#  - finds the window by its Japanese title and checks its client size, and
#    that it tells the window manager that its size is fixed;
#  - Tab to the file list, Space, Enter: checks the dump it writes;
#  - Tab into the option group, Space, Enter: the layout that was on stays;
#  - a long conversion, then a double-click on "中止": the first press
#    aborts, the second does not start it again, nothing is written, and the
#    status line shows what a single press on "中止" leaves;
#  - under twm (when installed), on an X server of its own: the window is
#    managed and still fixed in size.
# Takes a screenshot of the window.
# Usage: keyboard_e2e.sh HEXLOOM_BINARY SCREENSHOT_PNG
# Needs HEXLOOM_TEST_DISPLAY (an Xvfb started with -noreset); skips without.
set -euo pipefail
binary=$1
screenshot=$2
source "$(dirname "$0")/../support/shell.sh"
[[ -n "${HEXLOOM_TEST_DISPLAY:-}" ]] || skip "HEXLOOM_TEST_DISPLAY is not set: no X server to test on"
export DISPLAY=$HEXLOOM_TEST_DISPLAY
source "$(dirname "$0")/real_program.sh"

# Bytes 0..19: two lines in the default 16-byte layout.
printf '\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13' \
  >"$work/sample.dat"
expected=$'00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n10 11 12 13\r\n'
printf '%s' "$expected" >"$work/.expected"
# Long enough to press "中止" while it runs; sparse, so it costs no disk.
truncate -s 300M "$work/zz-big.dat"

(cd "$work" && exec env -i DISPLAY="$DISPLAY" "${sanitizer_settings[@]}" "$binary") &
pid=$!

# Found by its Japanese name from an empty environment too.
window=$(find_window "$DISPLAY")
[[ -n "$window" ]] || fail_now "the window did not appear"
[[ "$(env -i DISPLAY="$DISPLAY" xdotool search --onlyvisible --name "^${HEXLOOM_TITLE}\$")" == \
  "$window" ]] || fail_now "xdotool without a locale does not find the window by its title"
name=$(xdotool getwindowname "$window")
[[ "$name" == "$HEXLOOM_TITLE" ]] || fail_now "title is '$name'"
[[ "$(xprop -id "$window" WM_NAME)" == *"$HEXLOOM_TITLE"* ]] || fail_now "WM_NAME: $(xprop -id "$window" WM_NAME)"
geometry=$(xwininfo -id "$window")
width=$(awk '/^ *Width:/ {print $2}' <<<"$geometry")
height=$(awk '/^ *Height:/ {print $2}' <<<"$geometry")
[[ "$width" == 442 && "$height" == 293 ]] || fail_now "client area is ${width}x${height}, not 442x293"

# Fixed size: minimum = maximum, and Motif hints without the resize
# function (bit 1 of the second word) or resize handles (bit 2 of the third).
size_hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q 'minimum size: 442 by 293' <<<"$size_hints" &&
  grep -q 'maximum size: 442 by 293' <<<"$size_hints" || fail_now "size hints: $size_hints"
read -r -a motif <<<"$(xprop -id "$window" _MOTIF_WM_HINTS | sed 's/.*= //; s/,//g')"
((${#motif[@]} == 5 && (motif[0] & 3) == 3 && (motif[1] & 2) == 0 && (motif[2] & 4) == 0)) ||
  fail_now "Motif hints offer resizing: $(xprop -id "$window" _MOTIF_WM_HINTS)"

mkdir -p "$(dirname "$screenshot")"
import -window "$window" "$screenshot"

xdotool windowfocus --sync "$window"
sleep 0.3
# Drive1 has the focus: Tab to Dir1, Tab to File1, Space selects its first
# file, Enter presses the default button.
xdotool key --delay 100 Tab Tab space Return
same_as_expected() { [[ -f "$work/sample.bin" ]] && cmp -s "$work/.expected" "$work/sample.bin"; }
wait_for 10 same_as_expected || { od -c "$work/sample.bin" >&2 || true; fail_now "sample.bin is not the dump"; }

# From the file list: Tab to Command1, Command2, then into the option group,
# which takes the focus on "16バイトごとに改行" (on); Space there changes
# nothing; Enter converts again.
rm "$work/sample.bin"
xdotool key --delay 100 Tab Tab Tab space Return
wait_for 10 same_as_expected || { od -c "$work/sample.bin" >&2 || true; fail_now "the layout changed"; }
# The status line, "終了" now, as drawn (Label1's rectangle, twips / 15).
status_line() { import -window "$window" -crop 249x17+176+216 +repage "$1"; }
sleep 0.3
status_line "$work/.finished.png"

# Back to the file list, to its last file, and convert it.
# A conversion holds its files open (the text is an unnamed file in the
# folder until it is complete); the program holds none while idle.
converting() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -q -- "-> $work"; }
! converting || fail_now "files are open before the conversion"
xdotool key --delay 100 shift+Tab shift+Tab shift+Tab End Return
wait_for 10 converting || fail_now "the long conversion did not start"
# A real double-click on Command1, "中止" now, at its centre (twips / 15).
xdotool mousemove --window "$window" $(((2640 + 1815 / 2) / 15)) $(((3720 + 495 / 2) / 15)) \
  click --repeat 2 --delay 60 1
idle() { ! converting; }
wait_for 10 idle || fail_now "the conversion was not aborted"
# A second conversion would open the files again at once.
sleep 1.5
idle || fail_now "the second press started the conversion again"
[[ ! -e "$work/zz-big.bin" ]] || fail_now "zz-big.bin was written"
status_line "$work/.double-click.png"
# The same status as a single press on "中止" leaves (the focus is on
# Command1 now: Enter converts, Space aborts), and not "終了".
xdotool key Return
wait_for 10 converting || fail_now "the second long conversion did not start"
xdotool key space
wait_for 10 idle || fail_now "Space on 中止 did not abort"
sleep 0.3
status_line "$work/.single-press.png"
same_image() { [[ "$(compare -metric AE "$1" "$2" null: 2>&1)" == 0 ]]; }
same_image "$work/.double-click.png" "$work/.single-press.png" ||
  fail_now "after the double-click the status line differs from an abort's"
! same_image "$work/.double-click.png" "$work/.finished.png" || fail_now "the status line reads 終了"
[[ ! -e "$work/zz-big.bin" ]] || fail_now "zz-big.bin was written"
kill -0 "$pid" || fail_now "the program ended"

# Under a real window manager (twm, when installed), on an X server of its
# own: the window is managed, and still fixed in size with no resize handles.
if command -v twm >/dev/null; then
  kill "$pid"
  wait "$pid" || true
  wm_display=$work/.wm-display
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 800x600x24 3>"$wm_display" 2>/dev/null &
  wm_pids=$!
  on_exit 'kill $wm_pids 2>/dev/null' 
  wait_for 10 test -s "$wm_display" || fail_now "no X server for the window manager"
  wm_display=":$(head -n1 "$wm_display")"
  # twm's default fonts exist only in the C locale.
  env -i DISPLAY="$wm_display" twm 2>/dev/null &
  wm_pids="$wm_pids $!"
  (cd "$work" && exec env -i DISPLAY="$wm_display" "${sanitizer_settings[@]}" "$binary") &
  pid=$!
  window=$(find_window "$wm_display")
  [[ -n "$window" ]] || fail_now "the window did not appear under twm"
  managed() { DISPLAY=$wm_display xwininfo -tree -id "$window" | grep -q 'Parent window id: 0x[0-9a-f]* (has no name)'; }
  wait_for 10 managed || fail_now "twm did not manage the window"
  read -r -a motif <<<"$(DISPLAY=$wm_display xprop -id "$window" _MOTIF_WM_HINTS | sed 's/.*= //; s/,//g')"
  ((${#motif[@]} == 5 && (motif[1] & 2) == 0 && (motif[2] & 4) == 0)) ||
    fail_now "under twm the Motif hints offer resizing"
  DISPLAY=$wm_display xprop -id "$window" WM_NORMAL_HINTS | grep -q 'maximum size: 442 by 293' ||
    fail_now "under twm the size hints are not fixed"
else
  skip_part "the check under a window manager: twm is not installed"
fi
finish "title without a locale, 442x293 fixed (also under twm when installed), converted by keyboard twice with the layout kept, a double-click on 中止 aborts once; screenshot $screenshot"
