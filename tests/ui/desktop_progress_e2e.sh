#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A long conversion as the desktop shows it, on a session bus of its own
# with a real notification server (dunst) and the bus's monitor listening:
#  - its progress goes to the program's taskbar entry: Update signals of
#    com.canonical.Unity.LauncherEntry for its desktop entry, rising, then
#    one that takes the progress off;
#  - with another window active when it ends, a notification says how it
#    ended and of which file, under the program's name and icon, and its
#    default action (a click) brings the window back;
#  - with the program's window active, no notification.
# Takes a screenshot of the window mid-conversion, the bar showing, when it
# catches the conversion past a third.
# Usage: desktop_progress_e2e.sh HEXLOOM_BINARY SCREENSHOT_PNG
# Needs HEXLOOM_TEST_DISPLAY (an Xvfb started with -noreset), dbus-run-session,
# dbus-monitor, dunst, xmessage, xdotool and ImageMagick's import; skips,
# saying why, without.
set -euo pipefail
binary=$(realpath "$1")
screenshot=$(realpath -m "$2")
here=$(dirname "$(realpath "$0")")
source "$here/../support/shell.sh"
[[ -n "${HEXLOOM_TEST_DISPLAY:-}" ]] || skip "HEXLOOM_TEST_DISPLAY is not set: no X server to test on"
for tool in dbus-run-session:dbus-daemon dbus-monitor:dbus-bin dbus-send:dbus-bin dunst:dunst \
  dunstctl:dunst xmessage:x11-utils xdotool:xdotool import:imagemagick; do
  command -v "${tool%%:*}" >/dev/null || skip "${tool%%:*} is not installed (${tool#*:})"
done
# The rest runs on a session bus of its own, which ends with it.
if [[ -z "${HEXLOOM_PRIVATE_BUS:-}" ]]; then
  HEXLOOM_PRIVATE_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

export DISPLAY=$HEXLOOM_TEST_DISPLAY
source "$here/real_program.sh"
readonly APP_ID=io.github.hexloom.Hexloom
readonly ENTRY="application://$APP_ID.desktop"
helpers=()
on_exit '((${#helpers[@]} == 0)) || kill "${helpers[@]}" 2>/dev/null'
# A stopped program would not take its SIGTERM.
on_exit '[[ -z "$pid" ]] || kill -CONT "$pid" 2>/dev/null'

# The program's folder, and beside it what the test keeps.
files=$work/files
mkdir "$files" "$work/config"
# What the bus carried: the messages of interest, as the monitor saw them.
bus_log=$work/bus.log
dbus-monitor --session "type='signal',interface='com.canonical.Unity.LauncherEntry'" \
  "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
  >"$bus_log" 2>&1 &
helpers+=($!)
# messages MEMBER [FROM_LINE]: one line for each message of that member from
# line FROM_LINE of the log on, its values (at any depth) joined by "|".
messages() {
  tail -n "+${2:-1}" "$bus_log" | awk -v member="$1" '
    /^[a-z]/ {
      if (inside) print values
      inside = $0 ~ ("member=" member "$")
      values = ""
      next
    }
    inside {
      sub(/^ +/, "")
      sub(/^variant +/, "")
      if ($1 == "string") value = substr($0, 9, length($0) - 9)
      else if ($1 ~ /^(u?int32|double|boolean)$/) value = $2
      else next
      values = values (values == "" ? "" : "|") value
    }
    END { if (inside) print values }'
}
line_count() { wc -l <"$bus_log"; }
# The monitor listens once it hears a signal of its own.
monitor_listens() {
  dbus-send --session --type=signal /probe com.canonical.Unity.LauncherEntry.Update string:probe
  messages Update | grep -qx probe
}
wait_for 10 monitor_listens || fail_now "dbus-monitor does not hear the bus: $(cat "$bus_log")"

# The notification server, with its stock settings.
XDG_CONFIG_HOME=$work/config dunst >"$work/dunst.log" 2>&1 &
helpers+=($!)
serves_notifications() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null |
    grep -q 'boolean true'
}
wait_for 10 serves_notifications || fail_now "dunst did not start: $(cat "$work/dunst.log")"

# Another program's window, away from Hexloom's.
xmessage -name hexloom-other -geometry +900+700 "another program" 2>/dev/null &
helpers+=($!)
other=
other_shows() {
  other=$(xdotool search --onlyvisible --classname '^hexloom-other$' 2>/dev/null | head -n1)
  [[ -n "$other" ]]
}
wait_for 10 other_shows || fail_now "the other window did not appear"

# Long to convert, sparse so that they cost no disk; found by their first
# character. A name is text in a notification's body, which may hold markup.
truncate -s 300M "$files/1-away & co.dat" "$files/2-here.dat"
(cd "$files" && exec "$binary") &
pid=$!
focus_program

progress_shown() { messages Update "$1" | grep -q "^$ENTRY|progress|.*|progress-visible|true$"; }
progress_hidden() { messages Update "$1" | grep -qx "$ENTRY|progress-visible|false"; }
# progress_past FRACTION FROM_LINE: the progress went past FRACTION, or ended.
progress_past() {
  progress_hidden "$2" || messages Update "$2" |
    awk -F'|' -v at="$1" '$5 == "true" && $3 >= at { found = 1 } END { exit !found }'
}
# check_progress FROM_LINE: the conversion's progress rose on the taskbar
# entry and was taken off at the end. (How often it came is not checked: a
# stopped program sends what it held back all at once when it goes on.)
check_progress() {
  local updates values
  updates=$(messages Update "$1" | grep -v '^probe$')
  grep -qvF "$ENTRY|" <<<"$updates" && fail "an update for another entry: $updates"
  [[ "$(tail -n1 <<<"$updates")" == "$ENTRY|progress-visible|false" ]] ||
    fail "the last update does not take the progress off: $updates"
  values=$(grep '|progress-visible|true$' <<<"$updates" | cut -d'|' -f3)
  sort -g -c <<<"$values" 2>/dev/null || fail "the progress did not rise: $values"
  (($(sort -gu <<<"$values" | wc -l) >= 3)) || fail "too few steps of progress: $values"
  awk '$1 < 0 || $1 > 1 { exit 1 }' <<<"$values" || fail "progress out of 0 to 1: $values"
}

# 1. Another window active when it ends: the notification, in the
# program's words; its default action brings the window back.
mark=$(line_count)
xdotool key --delay 100 Tab Tab 1 Return
wait_for 20 progress_shown "$mark" || fail_now "no progress on the taskbar entry: $(messages Update "$mark")"
# Stopped, the program takes long; the focus goes elsewhere meanwhile. It
# runs a moment to learn so, then stays stopped past the 400 ms after which
# Qt takes a window that lost the focus for inactive.
kill -STOP "$pid"
xdotool windowfocus --sync "$other"
kill -CONT "$pid"
sleep 0.05
kill -STOP "$pid"
sleep 6
kill -CONT "$pid"
wait_for 60 progress_hidden "$mark" || fail_now "the progress was not taken off: $(messages Update "$mark")"
check_progress "$mark"
[[ -f "$files/1-away & co.bin" ]] || fail "1-away & co.bin was not written"
notified() { [[ -n "$(messages Notify "$mark")" ]]; }
wait_for 10 notified || fail_now "no notification"
expected="バイナリダンプソフト Hexloom|0|$APP_ID|終了|1-away &amp; co.dat|default|表示|desktop-entry|$APP_ID|-1"
[[ "$(messages Notify "$mark")" == "$expected" ]] ||
  fail "the notification: $(messages Notify "$mark"), not $expected"
shown_by_server() { [[ "$(dunstctl count displayed)" == 1 ]]; }
wait_for 10 shown_by_server || fail "dunst does not show the notification"
[[ "$(xdotool getwindowfocus)" == "$other" ]] || fail "the other window lost the focus by itself"
dunstctl action 0
has_focus() { [[ "$(xdotool getwindowfocus)" == "$window" ]]; }
wait_for 10 has_focus || fail_now "the notification's action did not bring the window back"

# 2. The window active when it ends: no notification.
mark=$(line_count)
# Past the half second after an end in which Enter starts nothing: the
# notification's click can bring the window back sooner than that.
sleep 1
xdotool key --delay 100 2 Return
wait_for 20 progress_shown "$mark" || fail_now "no progress on the taskbar entry: $(messages Update "$mark")"
kill -STOP "$pid"
sleep 6
kill -CONT "$pid"
if wait_for 30 progress_past 0.33 "$mark"; then
  kill -STOP "$pid"
  if ! progress_hidden "$mark"; then
    mkdir -p "$(dirname "$screenshot")"
    import -window "$window" "$screenshot"
  fi
  kill -CONT "$pid"
fi
wait_for 60 progress_hidden "$mark" || fail_now "the progress was not taken off: $(messages Update "$mark")"
check_progress "$mark"
[[ -f "$files/2-here.bin" ]] || fail "2-here.bin was not written"
sleep 2  # a notification would have come by now
[[ -z "$(messages Notify "$mark")" ]] || fail "a notification while the window is active: $(messages Notify "$mark")"
finish "progress on the taskbar entry, rising and taken off; the notification when away, none when here"
