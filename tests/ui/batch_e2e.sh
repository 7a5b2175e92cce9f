#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program on a real X server converting several files at once with
# real key presses, in a folder where some dumps exist already: Tab to the
# file list, Ctrl+A, Enter (コンバート), then Alt+A (全てはい, its
# mnemonic) at the overwrite question. Checks that the question came once,
# that every dump is exactly what od makes of its source, and that the
# summary box came, for the dumps (selected too, and refused as sources) and
# the empty file. Takes a screenshot of the summary.
# Usage: batch_e2e.sh HEXLOOM_BINARY SCREENSHOT_PNG
# Needs HEXLOOM_TEST_DISPLAY (an Xvfb started with -noreset); skips without.
set -euo pipefail
binary=$(realpath "$1")
screenshot=$2
source "$(dirname "$0")/../support/shell.sh"
[[ -n "${HEXLOOM_TEST_DISPLAY:-}" ]] || skip "HEXLOOM_TEST_DISPLAY is not set: no X server to test on"
export DISPLAY=$HEXLOOM_TEST_DISPLAY
source "$(dirname "$0")/real_program.sh"

# In the list's order: a.bin a.dat b.bin b.dat c.dat d.dat e.dat, then the
# Japanese name. a.bin and b.bin are old dumps, to be replaced.
head -c 100 /dev/urandom >"$work/a.dat"
printf 'old dump' >"$work/a.bin"
head -c 37 /dev/urandom >"$work/b.dat"
printf 'old dump' >"$work/b.bin"
head -c 16 /dev/urandom >"$work/c.dat"
printf '\x00' >"$work/d.dat"
: >"$work/e.dat"
head -c 3000 /dev/urandom >"$work/ファームウェア.dat"
converted=(a b c d ファームウェア)

(cd "$work" && exec env -i DISPLAY="$DISPLAY" "${sanitizer_settings[@]}" "$binary") &
pid=$!
focus_program

# Drive1 has the focus: Tab to Dir1, Tab to File1, Ctrl+A selects every
# file, Enter presses コンバート.
xdotool key --delay 100 Tab Tab ctrl+a Return
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1 || true; }
question_showing() { [[ -n "$(visible '^上書き確認$')" ]]; }
wait_for 10 question_showing || fail_now "no overwrite question"
question=$(visible '^上書き確認$')
sleep 0.3
xdotool key alt+a

# The summary, titled with the program's name; no second question before it
# (one would wait for its answer, and the summary would not come).
summary_showing() { [[ -n "$(visible '^hexloom$')" ]]; }
if ! wait_for 20 summary_showing; then
  showing=$(visible '^上書き確認$')
  [[ -z "$showing" ]] || fail_now "$([[ "$showing" == "$question" ]] &&
    echo "全てはい did not answer the question" || echo "a second question was asked")"
  fail_now "no summary"
fi
! question_showing || fail "a question shows with the summary"
summary=$(visible '^hexloom$')
sleep 0.3
mkdir -p "$(dirname "$screenshot")"
import -window "$summary" "$screenshot"

for name in "${converted[@]}"; do
  od_dump "$work/$name.dat" >"$work/.expected"
  cmp -s "$work/.expected" "$work/$name.bin" || {
    od -c "$work/$name.bin" | head -n 5 >&2 || true
    fail "$name.bin is not the dump of $name.dat"
  }
done
names=$(ls -A "$work" | grep -v '^\.expected$' | tr '\n' ' ')
[[ "$names" == "a.bin a.dat b.bin b.dat c.bin c.dat d.bin d.dat e.dat ファームウェア.bin ファームウェア.dat " ]] ||
  fail "the folder holds: $names"

# Enter closes the summary; the window stays, and asks nothing more.
xdotool key Return
summary_gone() { ! summary_showing; }
wait_for 5 summary_gone || fail "Enter did not close the summary"
sleep 0.5
! question_showing || fail "a question came after the summary"
kill -0 "$pid" || fail_now "the program ended"
finish "Ctrl+A, Enter and 全てはい: one question, ${#converted[@]} exact dumps, the dumps and the empty file in the summary; screenshot $screenshot"
