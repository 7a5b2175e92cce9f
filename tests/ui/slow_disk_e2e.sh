#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program on a really slow disk, as on a USB stick or a network
# share: an ext4 on a loop device whose reads and writes the block I/O
# controller of the program's cgroup throttles (v1 blkio or v2 io.max),
# driven with real key presses. Throughout, the window must answer a window
# manager's _NET_WM_PING within a second. Cases:
#   - 中止 after はい, while the text goes slowly to the disk: the old dump
#     stays exactly as it was and no second question comes;
#   - 中止 while the source is read slowly: the reading stops within a
#     second, nothing is written;
#   - SIGTERM while the text goes slowly to the disk: the window goes within
#     a second, the old dump stays;
#   - a whole conversion: the window answers all along, the dump is complete.
# Prints the time from the key press to the dump's new name and the longest
# wait for the window's answer, the figures docs/performance.md quotes.
# Usage: slow_disk_e2e.sh HEXLOOM WM_MESSAGES
# Needs root, a loop device, a cgroup block I/O controller and
# HEXLOOM_TEST_DISPLAY; skips (77), saying why, without them.
set -uo pipefail
binary=$(realpath "$1")
wm_messages=$(realpath "$2")
here=$(dirname "$0")
source "$here/../support/shell.sh"
[[ -n "${HEXLOOM_TEST_DISPLAY:-}" ]] || skip "HEXLOOM_TEST_DISPLAY is not set"
[[ $(id -u) == 0 ]] || skip "needs root for a loop device and a cgroup"
for command in losetup mkfs.ext4 xdotool; do
  command -v "$command" >/dev/null || skip "$command is not installed"
done
export DISPLAY=$HEXLOOM_TEST_DISPLAY
source "$here/real_program.sh"

readonly kReadRate=$((1 << 20))   # bytes a second
readonly kWriteRate=$((2 << 20))

mnt="$work/mnt"
mkdir "$mnt"
device=
group=
on_exit '[[ -n "$group" ]] && rmdir "$group"'
on_exit '[[ -n "$device" ]] && losetup -d "$device"'
on_exit 'mountpoint -q "$mnt" && umount "$mnt"'
truncate -s 512M "$work/disk.img"
device=$(losetup -f --show "$work/disk.img") || skip "no loop device could be set up"
mkfs.ext4 -q "$device"
mount "$device" "$mnt" || skip "cannot mount an ext4 loop device here"
mkdir "$mnt/d"

numbers=$(stat -c '%t %T' "$device")
read -r major minor <<<"$numbers"
major_minor="$((16#$major)):$((16#$minor))"
if [[ -d /sys/fs/cgroup/blkio ]]; then
  group=/sys/fs/cgroup/blkio/hexloom-slow-$$
  mkdir "$group" || skip "cannot make a cgroup"
  echo "$major_minor $kReadRate" >"$group/blkio.throttle.read_bps_device" || skip "blkio refused"
  echo "$major_minor $kWriteRate" >"$group/blkio.throttle.write_bps_device" || skip "blkio refused"
elif [[ -f /sys/fs/cgroup/cgroup.controllers ]] && grep -qw io /sys/fs/cgroup/cgroup.controllers; then
  group=/sys/fs/cgroup/hexloom-slow-$$
  mkdir "$group" || skip "cannot make a cgroup"
  echo "$major_minor rbps=$kReadRate wbps=$kWriteRate" >"$group/io.max" || skip "io.max refused"
else
  skip "no cgroup block I/O controller"
fi

# Remounted, nothing of the files is cached: every byte comes from the device.
uncache() {
  sync
  umount "$mnt" && mount "$device" "$mnt"
}

# start: the program, in the throttled cgroup, on the folder; its window.
start() {
  (echo "$BASHPID" >"$group/cgroup.procs" && cd "$mnt/d" && exec "$binary") &
  pid=$!
  focus_program
}

# stop: ends the program and waits until it has let go of the disk.
stop() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
}

# The program's files open on the slow disk.
holding_files() { [[ -n "$(find "/proc/$pid/fd" -lname "$mnt/*" 2>/dev/null)" ]]; }
question_showing() { [[ -n "$(xdotool search --onlyvisible --name '^上書き確認$' 2>/dev/null)" ]]; }

# The first file converted, はい to the overwrite question, until it writes.
convert_replacing() {
  xdotool key --delay 100 Tab Tab space Return
  wait_for 5 question_showing || fail_now "$1: no overwrite question"
  xdotool key y  # はい(Y)
  wait_for 5 holding_files || fail_now "$1: the conversion did not start"
}

# expect_left CASE NAMES: what the folder holds afterwards.
expect_left() {
  local names
  names=$(ls -A "$mnt/d" | tr '\n' ' ')
  [[ "$names" == "$2 " ]] || fail "$1: left $names"
}

# Pings the window every 100 ms until stopped, each answer's wait in ms on a
# line of $work/pings (1000 or more: no answer within a second).
pinger=
start_pinging() {
  : >"$work/pings"
  (
    while :; do
      if answer=$("$wm_messages" ping "$window" 1000 2>/dev/null); then
        took=${answer#answered in }
        echo "${took%% *}" >>"$work/pings"
      else
        echo 1000 >>"$work/pings"
      fi
      sleep 0.1
    done
  ) &
  pinger=$!
}
stop_pinging() {
  kill "$pinger" 2>/dev/null
  wait "$pinger" 2>/dev/null
  pinger=
  longest_wait=$(sort -n "$work/pings" | tail -n1)
  (($(wc -l <"$work/pings") > 0)) || fail "no ping was answered or timed out"
  ((${longest_wait:-1000} < 1000)) || fail "$1: the window did not answer a ping within a second"
}
on_exit '[[ -n "$pinger" ]] && kill "$pinger"'

# Case 1: はい, then 中止 while the text goes to the disk at 2 MB/s. The
# source (20 MB) is cached, so the write is what is slow.
head -c $((20 << 20)) /dev/urandom >"$mnt/d/mid"
printf 'old dump' >"$mnt/d/mid.bin"
sync
start
start_pinging
convert_replacing "case 1"
sleep 2
xdotool key Return  # the default button, now 中止
sleep 1
stop_pinging "case 1"
# Input given as the conversion ended must start nothing new.
sleep 2
! question_showing || fail "case 1: a second question came after the abort"
kill -0 "$pid" 2>/dev/null || fail "case 1: the program ended"
stop
[[ "$(cat "$mnt/d/mid.bin")" == "old dump" ]] || fail "case 1: the old dump changed"
expect_left "case 1" "mid mid.bin"

# Case 2: 中止 while the source (40 MB, uncached) is read at 1 MB/s.
rm -f "$mnt/d/"*
head -c $((40 << 20)) /dev/urandom >"$mnt/d/slow"
uncache
start
start_pinging
xdotool key --delay 100 Tab Tab space Return
sleep 2
xdotool key Return
sleep 1
read_at_abort=$(awk '/^read_bytes:/ {print $2}' "/proc/$pid/io")
sleep 1
read_later=$(awk '/^read_bytes:/ {print $2}' "/proc/$pid/io")
stop_pinging "case 2"
((read_later == read_at_abort)) || fail "case 2: still reading a second after the abort"
((read_at_abort < (40 << 20))) || fail "case 2: the whole source was read"
holding_files && fail "case 2: files still open a second after the abort"
kill -0 "$pid" 2>/dev/null || fail "case 2: the program ended"
stop
expect_left "case 2" slow

# Case 3: SIGTERM while the text goes to the disk: the window goes within a
# second, and the old dump stays. The source (10 MB) is cached.
rm -f "$mnt/d/"*
head -c $((10 << 20)) /dev/urandom >"$mnt/d/term"
printf 'old dump' >"$mnt/d/term.bin"
sync
start
convert_replacing "case 3"
sleep 3
kill -TERM "$pid"
window_gone() { [[ -z "$(xdotool search --onlyvisible --name "^${HEXLOOM_TITLE}\$" 2>/dev/null)" ]]; }
wait_for 1 window_gone || fail "case 3: the window was still there a second after SIGTERM"
wait "$pid" 2>/dev/null
pid=
[[ "$(cat "$mnt/d/term.bin")" == "old dump" ]] || fail "case 3: the old dump changed"
expect_left "case 3" "term term.bin"

# Case 4: a whole conversion of a cached 5 MB source at 2 MB/s: the window
# answers all along; the dump takes its name soon after the disk has it.
rm -f "$mnt/d/"*
head -c $((5 << 20)) /dev/urandom >"$mnt/d/whole"
sync
start
start_pinging
started=$EPOCHREALTIME
xdotool key --delay 100 Tab Tab space Return
named() { [[ -e "$mnt/d/whole.bin" ]] && ! holding_files; }
wait_for 60 named || fail_now "case 4: the conversion did not finish"
finished=$EPOCHREALTIME
stop_pinging "case 4"
stop
cmp -s <(od_dump "$mnt/d/whole" | tr -d ' \r\n') \
  <(tr -d ' \r\n' <"$mnt/d/whole.bin") || fail "case 4: the dump is not the source's"
echo "case 4: 5 MiB at 2 MiB/s, 15.3 MiB of text: from the key press to the new name" \
  "$(awk -v a="$started" -v b="$finished" 'BEGIN { printf "%.1f", b - a }') s;" \
  "the longest wait for the window's answer ${longest_wait} ms"

finish "slow disk: 中止 during a slow read and a slow write, SIGTERM, a whole conversion"
