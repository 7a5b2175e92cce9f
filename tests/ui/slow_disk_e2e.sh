#!/usr/bin/env bash
# The real program reading from a really slow disk: a loop device whose
# reads are throttled to 10 MB/s by the block I/O controller of the cgroup
# the program runs in. While the 40 MiB source is being read, Enter (the
# abort button) must be handled at once: the program reads only part of the
# source, writes nothing and stays open.
# Usage: slow_disk_e2e.sh HEXLOOM_BINARY
# Needs root, a loop device, a cgroup block I/O controller and
# HEXLOOM_TEST_DISPLAY; exits 77 (skipped) without them.
set -euo pipefail
binary=$(realpath "$1")
skip() {
  echo "SKIP: $*"
  exit 77
}
[[ -n "${HEXLOOM_TEST_DISPLAY:-}" ]] || skip "HEXLOOM_TEST_DISPLAY is not set"
[[ $(id -u) == 0 ]] || skip "needs root for a loop device and a cgroup"
command -v losetup >/dev/null && command -v mkfs.ext4 >/dev/null || skip "no losetup or mkfs.ext4"
export DISPLAY=$HEXLOOM_TEST_DISPLAY
source "$(dirname "$0")/real_program.sh"


mnt="$work/mnt"
mkdir "$mnt"
device=
group=
finish() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  pid=
  mountpoint -q "$mnt" && umount "$mnt"
  [[ -n "$device" ]] && losetup -d "$device"
  [[ -n "$group" ]] && rmdir "$group"
  cleanup
}
trap finish EXIT

truncate -s 256M "$work/disk.img"
device=$(losetup -f --show "$work/disk.img") || skip "no loop device could be set up"
mkfs.ext4 -q "$device"
mount "$device" "$mnt" || skip "cannot mount an ext4 loop device here"
mkdir "$mnt/d"
head -c $((40 << 20)) /dev/urandom >"$mnt/d/slow.dat"
# Remounted, nothing of the source is cached: every byte comes from the device.
umount "$mnt"
mount "$device" "$mnt"

numbers=$(stat -c '%t %T' "$device")
read -r major minor <<<"$numbers"
major_minor="$((16#$major)):$((16#$minor))"
rate=$((10 << 20))
if [[ -f /sys/fs/cgroup/cgroup.controllers ]] && grep -qw io /sys/fs/cgroup/cgroup.controllers; then
  group=/sys/fs/cgroup/hexloom-slow-$$
  mkdir "$group" || skip "cannot make a cgroup"
  echo "$major_minor rbps=$rate" >"$group/io.max" || skip "io.max refused the limit"
elif [[ -d /sys/fs/cgroup/blkio ]]; then
  group=/sys/fs/cgroup/blkio/hexloom-slow-$$
  mkdir "$group" || skip "cannot make a cgroup"
  echo "$major_minor $rate" >"$group/blkio.throttle.read_bps_device" || skip "blkio refused the limit"
else
  skip "no cgroup block I/O controller"
fi

(echo "$BASHPID" >"$group/cgroup.procs" && cd "$mnt/d" && exec "$binary") &
pid=$!
window=$(find_window "$DISPLAY")
[[ -n "$window" ]] || fail "the window did not appear"
xdotool windowfocus --sync "$window"
sleep 0.3
read_before=$(awk '/^read_bytes:/ {print $2}' "/proc/$pid/io")
# Select the only file and convert; the read of 40 MiB takes 4 s here.
xdotool key --delay 100 Tab Tab space Return
sleep 1
# The focus is on the file list, so Enter presses the default button, which
# now reads "中止".
xdotool key Return
for _ in $(seq 50); do
  [[ -z "$(find "/proc/$pid/fd" -lname "$mnt/d/*" 2>/dev/null)" ]] && break
  sleep 0.1
done
[[ -z "$(find "/proc/$pid/fd" -lname "$mnt/d/*" 2>/dev/null)" ]] || fail "the conversion did not stop"
read_bytes=$(($(awk '/^read_bytes:/ {print $2}' "/proc/$pid/io") - read_before))
((read_bytes > 0 && read_bytes < (40 << 20))) ||
  fail "read $read_bytes bytes from the device: the abort did not come during the read"
names=$(ls -A "$mnt/d" | tr '\n' ' ')
[[ "$names" == "slow.dat " ]] || fail "the aborted conversion left: $names"
kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "PASS: aborted during a throttled read after $((read_bytes >> 20)) MiB of 40; nothing written"
