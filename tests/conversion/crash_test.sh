#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Power cuts and kills during a conversion, on real file systems: an ext4 and
# an XFS on loop devices. A source whose old dump is already there is
# converted, and the power is cut (a file system shutdown without a log
# flush, as file system test suites simulate a crash) or the process killed
# at points spread from before the read to after "終了". After a remount the
# dump must be byte for byte the old one or the complete new one, the new one
# whenever "終了" was printed, and nothing else may be left, but for a hidden
# file from a kill in the moment between naming the new text and renaming
# it, which the next conversion into the directory must remove.
# Usage: crash_test.sh CONVERT_FILE [POINTS]   (needs root; exits 77 to skip)
set -uo pipefail
tool=$(realpath "$1")
points=${2:-24}
export LC_ALL=C.UTF-8

source "$(dirname "$0")/../support/shell.sh"
[[ $(id -u) == 0 ]] || skip "needs root for loop devices and mounts"
for command in losetup mkfs.ext4 mkfs.xfs xfs_io mount umount; do
  command -v "$command" >/dev/null || skip "$command is not installed"
done

work=$(mktemp -d)
chmod 0711 "$work"  # the ordinary user's conversions reach the mount through it
mnt="$work/mnt"
mkdir "$mnt"
device=""
on_exit 'rm -rf "$work"'
on_exit '[[ -n "$device" ]] && losetup -d "$device" 2>/dev/null'
on_exit 'mountpoint -q "$mnt" && umount "$mnt"'

# The texts: the old dump and, made once on scratch space, the new one.
head -c $((24 << 20)) /dev/urandom >"$work/source.dat"
head -c $((5 << 20)) /dev/urandom >"$work/old.dat"
"$tool" --answer yes "$work/old.dat" >/dev/null 2>&1 || fail "making the old dump"
"$tool" --answer yes "$work/source.dat" >/dev/null 2>&1 || fail "making the new dump"
mv "$work/old.bin" "$work/old.ref"
mv "$work/source.bin" "$work/new.ref"
# A batch's: 40 small sources, their new dumps, and one small old dump.
mkdir "$work/batch"
for i in $(seq 40); do head -c 4096 /dev/urandom >"$work/batch/s$i.dat"; done
"$tool" --answer yes "$work/batch"/s*.dat >/dev/null 2>&1 || fail "making the batch's dumps"
head -c 1000 /dev/urandom >"$work/small-old.dat"
"$tool" --answer yes "$work/small-old.dat" >/dev/null 2>&1 || fail "making the small old dump"

# check FS WHAT FINISHED [DIR]: the dump and the directory after a crash.
check() {
  local fs=$1 what=$2 finished=$3 dir=${4:-$mnt/d}
  if cmp -s "$dir/source.bin" "$work/new.ref"; then
    new=$((new + 1))
  elif cmp -s "$dir/source.bin" "$work/old.ref"; then
    ((finished)) && fail "$fs $what: \"終了\" was printed but the old dump came back"
    old=$((old + 1))
  else
    fail "$fs $what: the dump is neither the old nor the new text ($(stat -c %s "$dir/source.bin" 2>&1))"
  fi
  local names
  names=$(ls -A "$dir" | tr '\n' ' ')
  if [[ "$names" =~ ^\.hexloom-[0-9a-f]{16}\.tmp\ source\.bin\ source\.dat\ $ ]]; then
    # Killed in the moment between giving the new text a hidden name and
    # renaming it: the next conversion into the directory removes it.
    "$tool" --answer yes "$dir/source.dat" >/dev/null 2>&1
    names=$(ls -A "$dir" | tr '\n' ' ')
    [[ "$names" == "source.bin source.dat " ]] ||
      fail "$fs $what: the next conversion left $names"
    swept=$((swept + 1))
  fi
  [[ "$names" == "source.bin source.dat " ]] || fail "$fs $what: the directory holds $names"
}

for fs in ext4 xfs; do
  truncate -s 512M "$work/$fs.img"
  device=$(losetup -f --show "$work/$fs.img") || skip "no loop device could be set up"
  if [[ $fs == ext4 ]]; then mkfs.ext4 -q "$device"; else mkfs.xfs -q -f "$device"; fi
  mount "$device" "$mnt" || skip "$fs cannot be mounted here"
  mkdir "$mnt/d"
  cp "$work/source.dat" "$mnt/d/source.dat"

  # prepare: the old dump in place and on disk, nothing cached.
  prepare() {
    cp "$work/old.ref" "$mnt/d/source.bin"
    sync -f "$mnt"
  }
  # How long one conversion takes here, to spread the points over it.
  prepare
  start=$(date +%s%N)
  "$tool" --answer yes "$mnt/d/source.dat" >/dev/null 2>&1 || fail "$fs: a plain conversion"
  span_ns=$(($(date +%s%N) - start))
  cmp -s "$mnt/d/source.bin" "$work/new.ref" || fail "$fs: a plain conversion's text"

  # crash_points WHAT COUNT DIR CUT [USER]: COUNT conversions in DIR (its
  # old dump put back first), each cut by CUT (power or kill) at a point from
  # 0 to 1.3 times a conversion's length, run as USER when given.
  crash_points() {
    local what=$1 count=$2 dir=$3 cut=$4 user=${5:-} k delay finished span_ns=$span_ns
    local run=("$tool")
    if [[ -n "$user" ]]; then
      run=(runuser -u "$user" -- "$work/hexloom-convert")
      # Timed as run here: starting as another user, and flushing a folder
      # that user may not read, take longer than the plain conversion.
      cp "$work/old.ref" "$dir/source.bin"
      chown "$user" "$dir/source.bin"
      sync -f "$mnt"
      start=$(date +%s%N)
      "${run[@]}" --answer yes "$dir/source.dat" >/dev/null 2>&1 || fail "$fs $what: a conversion"
      span_ns=$(($(date +%s%N) - start))
    fi
    new=0 old=0 swept=0
    for ((k = 0; k < count; k++)); do
      delay=$(awk -v k="$k" -v n="$count" -v s="$span_ns" 'BEGIN { printf "%.4f", k / (n - 1) * 1.3 * s / 1e9 }')
      cp "$work/old.ref" "$dir/source.bin"
      [[ -n "$user" ]] && chown "$user" "$dir/source.bin"
      sync -f "$mnt"
      # Emptied here: a kill at once can come before the started shell
      # opens it, and the last run's "終了" must not count.
      : >"$work/out"
      "${run[@]}" --answer yes "$dir/source.dat" >>"$work/out" 2>/dev/null &
      pid=$!
      sleep "$delay"
      if [[ $cut == power ]]; then
        xfs_io -x -c shutdown "$mnt"
        wait "$pid"
      else
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
      fi
      finished=0
      grep -q '^status: 終了' "$work/out" && finished=1
      if [[ $cut == power ]]; then
        umount "$mnt" || fail "$fs: umount after the shutdown"
        mount "$device" "$mnt" || { fail "$fs: remount after the shutdown"; return; }
      fi
      check "$fs" "$what at ${delay}s" "$finished" "$dir"
    done
    echo "$fs $what: $count points over $((span_ns / 1000000)) ms; new text $new, old text $old;" \
      "hidden files left and removed by the next conversion: $swept"
    ((new > 0)) || fail "$fs $what: no conversion finished"
  }

  crash_points "power cuts" "$points" "$mnt/d" power
  crash_points kills "$points" "$mnt/d" kill

  # batch_points CUT COUNT: a batch of 40 small files, committed in groups,
  # cut at COUNT points over its length: each dump is its old or its whole
  # new text, and a hidden file left goes with the next conversion.
  batch_points() {
    local cut=$1 count=$2 k i delay span names
    new=0 old=0 swept=0
    mkdir -p "$mnt/b"
    cp "$work/batch"/s*.dat "$mnt/b/"
    for i in $(seq 40); do cp "$work/small-old.bin" "$mnt/b/s$i.bin"; done
    sync -f "$mnt"
    start=$(date +%s%N)
    "$tool" --answer yes "$mnt/b"/s*.dat >/dev/null 2>&1 || fail "$fs: a plain batch"
    span=$(($(date +%s%N) - start))
    for ((k = 0; k < count; k++)); do
      delay=$(awk -v k="$k" -v n="$count" -v s="$span" 'BEGIN { printf "%.4f", k / (n - 1) * 1.3 * s / 1e9 }')
      for i in $(seq 40); do cp "$work/small-old.bin" "$mnt/b/s$i.bin"; done
      sync -f "$mnt"
      "$tool" --answer yes "$mnt/b"/s*.dat >/dev/null 2>&1 &
      pid=$!
      sleep "$delay"
      if [[ $cut == power ]]; then
        xfs_io -x -c shutdown "$mnt"
        wait "$pid"
        umount "$mnt" || fail "$fs: umount after the shutdown"
        mount "$device" "$mnt" || { fail "$fs: remount after the shutdown"; return; }
      else
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
      fi
      for i in $(seq 40); do
        if cmp -s "$mnt/b/s$i.bin" "$work/batch/s$i.bin"; then
          new=$((new + 1))
        elif cmp -s "$mnt/b/s$i.bin" "$work/small-old.bin"; then
          old=$((old + 1))
        else
          fail "$fs batch $cut at ${delay}s: s$i.bin is neither its old nor its new text"
        fi
      done
      if ls -A "$mnt/b" | grep -q '^\.hexloom-'; then
        "$tool" --answer yes "$mnt/b/s1.dat" >/dev/null 2>&1
        swept=$((swept + 1))
      fi
      names=$(ls -A "$mnt/b" | grep -vc '^s[0-9]*\.\(dat\|bin\)$')
      ((names == 0)) || fail "$fs batch $cut at ${delay}s: $(ls -A "$mnt/b" | grep -v '^s[0-9]')"
    done
    echo "$fs batch, $cut: $count points over $((span / 1000000)) ms; new texts $new, old $old;" \
      "hidden files left and removed by the next conversion: $swept"
    ((new > 0)) || fail "$fs batch $cut: no dump was ever new"
    rm -rf "$mnt/b"
  }
  batch_points power "$((points / 2))"
  batch_points kill "$((points / 2))"

  # An ordinary user in a directory they may write but not read: the
  # directory cannot be flushed by itself, so its file system is.
  if id nobody >/dev/null 2>&1 && command -v runuser >/dev/null; then
    # A copy the user can run wherever the build is (root's home is private).
    [[ -x "$work/hexloom-convert" ]] || install -m 0755 "$tool" "$work/hexloom-convert"
    mkdir "$mnt/u"
    cp "$work/source.dat" "$mnt/u/source.dat"
    chown nobody "$mnt/u"
    chmod 0300 "$mnt/u"
    crash_points "power cuts in a directory the user may not read" "$((points / 2))" "$mnt/u" \
      power nobody
  fi

  umount "$mnt"
  losetup -d "$device"
  device=""
  rm -f "$work/$fs.img"
done

finish "crash test"
