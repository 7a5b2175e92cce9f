#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program on a real X server, with names made to deceive.
# 1. A source named "n", 200 newlines, ".txt", whose dump's name is a link
#    to victim/thesis.txt: the question's window is no taller than the
#    screen and holds its note; Escape (いいえ) leaves thesis.txt as it was.
#    A screenshot of the question.
# 2. A batch whose first question is about the user's own stale a.bin;
#    Alt+A (全てはい); b.bin is a link to victim2/important.txt: it is still
#    asked about, Escape declines it, and important.txt stays as it was.
# Usage: hostile_names_e2e.sh HEXLOOM_BINARY SCREENSHOT_PNG
# Needs HEXLOOM_TEST_DISPLAY (an Xvfb started with -noreset); skips without.
set -euo pipefail
binary=$(realpath "$1")
screenshot=$2
source "$(dirname "$0")/../support/shell.sh"
[[ -n "${HEXLOOM_TEST_DISPLAY:-}" ]] || skip "HEXLOOM_TEST_DISPLAY is not set: no X server to test on"
export DISPLAY=$HEXLOOM_TEST_DISPLAY
source "$(dirname "$0")/real_program.sh"

visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true; }
question_showing() { [[ -n "$(visible '^上書き確認$')" ]]; }
summary_showing() { [[ -n "$(visible '^hexloom$')" ]]; }
program_gone() { ! kill -0 "$pid" 2>/dev/null; }
stop() {
  kill "$pid" 2>/dev/null || true
  wait_for 10 program_gone || fail "the program did not end"
  wait "$pid" 2>/dev/null || true
  pid=
}

# 1. The 200 newlines.
one="$work/one"
mkdir -p "$one/victim"
printf 'my thesis' >"$one/victim/thesis.txt"
# (An end mark keeps the command substitution from dropping them.)
newlines=$(printf '\n%.0s' $(seq 200) && printf x)
newlines=${newlines%x}
((${#newlines} == 200)) || fail_now "made ${#newlines} newlines, not 200"
source_name="n${newlines}.txt"
printf 'source bytes' >"$one/$source_name"
ln -s victim/thesis.txt "$one/n${newlines}.bin"
[[ -f "$one/$source_name" ]] || fail_now "the source with 200 newlines could not be made"

(cd "$one" && exec env -i DISPLAY="$DISPLAY" "${sanitizer_settings[@]}" "$binary") &
pid=$!
focus_program
# To the file list; End chooses its last entry, the .txt (the link's .bin
# sorts first); Enter converts it.
xdotool key --delay 100 Tab Tab End Return
wait_for 10 question_showing || fail_now "no overwrite question"
question=$(visible '^上書き確認$')
sleep 0.5
screen_height=$(xdotool getdisplaygeometry | cut -d' ' -f2)
eval "$(xdotool getwindowgeometry --shell "$question")"
((HEIGHT <= screen_height)) || fail "the question is $HEIGHT pixels tall, the screen $screen_height"
((Y >= 0 && Y + HEIGHT <= screen_height)) || fail "the question runs off the screen (at $Y, $HEIGHT tall)"
mkdir -p "$(dirname "$screenshot")"
import -window "$question" "$screenshot"
xdotool key Escape
question_gone() { ! question_showing; }
wait_for 5 question_gone || fail "Escape did not answer the question"
sleep 0.3
[[ "$(cat "$one/victim/thesis.txt")" == 'my thesis' ]] || fail "thesis.txt was changed"
[[ -L "$one/n${newlines}.bin" ]] || fail "the link is gone"
[[ -f "$one/$source_name" ]] || fail "the source's name changed"
stop

# 2. 全てはい, then a link.
two="$work/two"
mkdir -p "$two/victim2"
printf 'important' >"$two/victim2/important.txt"
printf 'aaa' >"$two/a.txt"
printf 'old dump' >"$two/a.bin"
printf 'bbb' >"$two/b.txt"
ln -s victim2/important.txt "$two/b.bin"
(cd "$two" && exec env -i DISPLAY="$DISPLAY" "${sanitizer_settings[@]}" "$binary") &
pid=$!
focus_program
# Ctrl+A chooses all four (the dumps are refused as sources); Enter.
xdotool key --delay 100 Tab Tab ctrl+a Return
wait_for 10 question_showing || fail_now "no overwrite question"
first=$(visible '^上書き確認$')
sleep 0.3
xdotool key alt+a
first_gone() { [[ "$(visible '^上書き確認$')" != "$first" ]]; }
wait_for 10 first_gone || fail_now "全てはい did not answer the question"
if wait_for 10 question_showing; then
  sleep 0.3
  xdotool key Escape
else
  fail "the link's dump was not asked about after 全てはい"
fi
wait_for 20 summary_showing || fail "no summary"
sleep 0.3
xdotool key Return
[[ "$(cat "$two/victim2/important.txt")" == 'important' ]] || fail "important.txt was replaced"
[[ "$(cat "$two/a.bin")" == $'61 61 61\r' ]] || fail "a.bin is not the dump of a.txt"
stop
finish "200 newlines: the question fits the screen (screenshot $screenshot), the link's target kept; after 全てはい the link's dump is asked about"
