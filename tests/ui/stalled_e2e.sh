#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program on a machine where something has stopped answering:
#   - a network share: a FUSE file system mounted where a share would be,
#     typed as an SSH folder, whose daemon is stopped with SIGSTOP;
#   - the desktop's session bus: a dbus-daemon stopped the same way.
# In each case the window shows within a second of the start (on a machine
# so busy that the program takes longer to start with nothing stalled, within
# half a second of that), answers
# _NET_WM_PING within 100 ms at the start, with the drive list open, while
# the user browses into the share's folder (with the keyboard, in the
# directory list) and back out to the local one, which then converts; its
# main thread is never seen waiting on FUSE, and closing it ends the program
# within a second. The same when the program is opened on a file of the
# stalled share (a file manager's "Open With"), and when the share stops
# answering during a batch of its files.
# Usage: stalled_e2e.sh HEXLOOM WM_MESSAGES
# Needs root (for a mount namespace and a FUSE mount of its own), bindfs,
# /dev/fuse, dbus-daemon and HEXLOOM_TEST_DISPLAY; skips (77) without them.
set -uo pipefail
binary=$(realpath "$1")
wm_messages=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/shell.sh"
[[ -n "${HEXLOOM_TEST_DISPLAY:-}" ]] || skip "HEXLOOM_TEST_DISPLAY is not set"
[[ $(id -u) == 0 ]] || skip "needs root for a mount namespace and a FUSE mount"
for command in unshare bindfs dbus-daemon xdotool; do
  command -v "$command" >/dev/null || skip "$command is not installed"
done
[[ -c /dev/fuse ]] || skip "no /dev/fuse"
# The stalled share is mounted in a mount namespace of the test's own:
# nothing else on the machine ever sees it.
if [[ -z "${HEXLOOM_STALLED_E2E_INSIDE:-}" ]]; then
  timeout 10 unshare -m --propagation private true || skip "cannot make a mount namespace"
  HEXLOOM_STALLED_E2E_INSIDE=1 exec unshare -m --propagation private "$0" "$@"
fi
export DISPLAY=$HEXLOOM_TEST_DISPLAY
source "$here/real_program.sh"

# Where a share is mounted, on a tmpfs of the namespace's own.
[[ -d /media ]] || skip "no /media to mount a share under"
mount -t tmpfs hexloom-test /media || skip "cannot mount a tmpfs on /media"
mkdir "$work/here" "$work/share-files" /media/share
printf 'AB' >"$work/here/local.dat"
printf 'CD' >"$work/share-files/remote.dat"
share_daemon=
on_exit '[[ -n "$share_daemon" ]] && kill -CONT "$share_daemon" && umount -l /media/share'
bindfs -o subtype=sshfs "$work/share-files" /media/share || skip "bindfs cannot mount here"
share_daemon=$(pgrep -n -f "bindfs -o subtype=sshfs $work/share-files") ||
  fail_now "bindfs's process was not found"
grep -q ' /media/share .* fuse.sshfs ' /proc/self/mountinfo || fail_now "the share is not mounted"
# The share again as a folder of the one the program starts in, to browse
# into; bound while it still answers.
mkdir "$work/here/remote"
mount --bind /media/share "$work/here/remote" || fail_now "the share could not be bound"
on_exit 'umount -l "$work/here/remote"'

# Samples the main thread's wait channel every 20 ms into $work/wchan.
watcher=
on_exit '[[ -n "$watcher" ]] && kill "$watcher"'
watch_main_thread() {
  : >"$work/wchan"
  (while [[ -r /proc/$pid/task/$pid/wchan ]]; do
    cat "/proc/$pid/task/$pid/wchan" >>"$work/wchan" 2>/dev/null && echo >>"$work/wchan"
    sleep 0.02
  done) &
  watcher=$!
}

ended() { ! kill -0 "$pid" 2>/dev/null; }

# end_case NAME: the program gone, and its main thread never seen in a FUSE
# wait.
end_case() {
  stop_program
  pid=
  wait "$watcher" 2>/dev/null
  watcher=
  ! grep -qE 'fuse|request_wait_answer' "$work/wchan" ||
    fail "$1: the window's thread waited on FUSE: $(grep -E 'fuse|request' "$work/wchan" | sort -u)"
}

# run_case NAME [VARIABLE=VALUE...]: the program started from a local folder
# with the environment given and the arguments in $program_args, checked as
# the header says, then closed.
program_args=()
run_case() {
  local name=$1 started shown took
  shift
  started=$EPOCHREALTIME
  (cd "$work/here" && exec env "$@" "$binary" "${program_args[@]}") &
  pid=$!
  watch_main_thread
  for _ in $(seq 200); do
    window=$(xdotool search --onlyvisible --name "^${HEXLOOM_TITLE}\$" 2>/dev/null | head -n1)
    [[ -n "$window" ]] && break
    sleep 0.02
  done
  shown=$EPOCHREALTIME
  [[ -n "$window" ]] || fail_now "$name: the window did not appear"
  took=$(awk -v a="$started" -v b="$shown" 'BEGIN { printf "%.2f", b - a }')
  echo "$name: the window showed after $took s"
  if [[ -z "$baseline" ]]; then
    baseline=$took
  else
    awk -v took="$took" -v base="$baseline" 'BEGIN { exit !(took < 1 || took < base + 0.5) }' ||
      fail "$name: the window took $took s (with nothing stalled: $baseline s)"
  fi
  xdotool windowfocus --sync "$window"
  ping_within "$name, at the start" 100
  xdotool key alt+Down  # the drive list, which has the focus, opens
  sleep 0.5
  ping_within "$name, with the drive list open" 100
  xdotool key Escape
  sleep 0.2
  # Into the share's folder: Tab to the directory list, Down to "remote",
  # Space opens it. Its read may never end; the window goes on.
  xdotool key --delay 100 Tab Down space
  ping_within "$name, opening the share's folder" 100
  sleep 0.4
  ping_within "$name, while the share's folder is read" 100
  # Back out: Up to the local folder, Space opens it; then Tab to the file
  # list, Space chooses local.dat and Enter converts it.
  xdotool key --delay 100 Up space
  ping_within "$name, back in the local folder" 100
  sleep 0.3
  xdotool key --delay 100 Tab space Return
  dumped() { [[ -s "$work/here/local.bin" ]]; }
  wait_for 10 dumped || fail "$name: the local folder did not convert after leaving the share's"
  ping_within "$name, after converting in the local folder" 100
  rm -f "$work/here/local.bin"
  sleep 0.6  # input just after a conversion's end is taken as meant for it
  "$wm_messages" close "$window" || fail "$name: the window could not be closed"
  # A second; longer only for a sanitized build's exit (HEXLOOM_EXIT_SECONDS).
  wait_for "${HEXLOOM_EXIT_SECONDS:-1}" ended ||
    fail "$name: the program still ran ${HEXLOOM_EXIT_SECONDS:-1} s after the close"
  end_case "$name"
}

# ping_within WHAT MS: the window answers _NET_WM_PING within MS ms.
ping_within() {
  local answer
  answer=$("$wm_messages" ping "$window" 1000 2>/dev/null) || {
    fail "$1: no answer to a ping within a second"
    return
  }
  answer=${answer#answered in }
  ((${answer%% *} < $2)) || fail "$1: a ping was answered in ${answer%% *} ms"
}

# With nothing stalled: how long the program takes to start on this machine.
baseline=
run_case "nothing stalled"

# A batch of the share's files, which stops answering while the second
# converts (it is large; the first, small, already has its name): the window
# answers, and closing it ends the program within a second.
batch_case() {
  local name="share stalling during a batch"
  printf 'AB' >"$work/share-files/a.dat"
  truncate -s 64M "$work/share-files/b.dat"  # sparse: reading it costs no disk
  printf 'CD' >"$work/share-files/c.dat"
  # Opened on the three, chosen in the file list, which has the focus.
  (cd "$work/here" && exec "$binary" /media/share/a.dat /media/share/b.dat /media/share/c.dat) &
  pid=$!
  watch_main_thread
  focus_program
  xdotool key Return
  first_named() { [[ -s "$work/share-files/a.bin" ]]; }
  wait_for 10 first_named || fail_now "$name: the first file was not converted"
  kill -STOP "$share_daemon"
  sleep 0.3
  ping_within "$name, while the share does not answer" 100
  "$wm_messages" close "$window" || fail "$name: the window could not be closed"
  if ! wait_for "${HEXLOOM_EXIT_SECONDS:-1}" ended; then
    # A request the daemon took before it stopped holds its thread in the
    # kernel, where no signal reaches: then the window must be gone, every
    # thread left must be in that wait, and the program ends as the share
    # answers again.
    local waits
    waits=$(for task in /proc/"$pid"/task/*; do cat "$task/wchan" 2>/dev/null && echo; done |
      sort -u | tr '\n' ' ')
    echo "$name: still ending a second after the close; its threads wait in: $waits"
    [[ -z "$(xdotool search --name "^${HEXLOOM_TITLE}\$" 2>/dev/null)" ]] ||
      fail "$name: the window still showed a second after the close"
    for wait_channel in $waits; do
      [[ "$wait_channel" =~ fuse|request_wait_answer|^0$ ]] ||
        fail "$name: a thread waits in $wait_channel, not on the share"
    done
    kill -CONT "$share_daemon"
    wait_for 1 ended || fail "$name: the program still ran a second after the share answered"
  fi
  [[ "$(cat "$work/share-files/a.bin")" == "41 42"$'\r' ]] ||
    fail "$name: the first dump is not whole: $(od -c "$work/share-files/a.bin" | head -n3)"
  # The share stopped before the second's text took its name.
  [[ ! -e "$work/share-files/b.bin" ]] || fail "$name: the second file was done before the stall"
  end_case "$name"
  kill -CONT "$share_daemon"
  rm -f "$work/share-files/"{a,b,c}.* "$work/share-files/".hexloom-*
}
batch_case

# Case 1: the share has stopped answering.
kill -STOP "$share_daemon"
run_case "stalled share"
program_args=(/media/share/remote.dat)
run_case "stalled share, opened on one of its files"
program_args=()

# Case 2: the session bus has stopped answering as well.
bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) || skip "no session bus here"
bus_address=$(sed -n 1p <<<"$bus")
bus_daemon=$(sed -n 2p <<<"$bus")
on_exit "kill -CONT $bus_daemon; kill $bus_daemon"
kill -STOP "$bus_daemon"
run_case "stalled session bus" DBUS_SESSION_BUS_ADDRESS="$bus_address"

finish "a stalled share and a stalled session bus"
