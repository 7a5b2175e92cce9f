#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The batch benchmark: durable batches of 1000 files of 4 KiB and of 20
# files of 16 MiB, each against its floor measured in the same run
# (bench/batch_floor: the same writes, one flush, the renames), and the 20
# large files against the sum of their single conversions. Every run after
# the first replaces the last one's dumps, answering "全てはい" as a user
# converting a folder again would. Runs alternate (A B A B ...) after a
# warm-up; each line gives the medians and the median of the pairs' ratios
# A/B.
#
#   batch_benchmark.sh CONVERT_FILE BATCH_FLOOR [RUNS]
#
# Works in a fresh folder under $TMPDIR (about 1 GiB), removed at the end.
set -euo pipefail
tool=$(realpath "$1")
floor=$(realpath "$2")
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

millis() { date +%s%3N; }
# pairs NAME COMMAND_A COMMAND_B
pairs() {
  local name=$1 a=$2 b=$3 k start ta tb
  local -a as=() bs=() ratios=()
  eval "$a" >/dev/null 2>&1
  eval "$b" >/dev/null 2>&1
  for ((k = 0; k < runs; k++)); do
    start=$(millis) && eval "$a" >/dev/null 2>&1 && ta=$(($(millis) - start))
    start=$(millis) && eval "$b" >/dev/null 2>&1 && tb=$(($(millis) - start))
    as+=("$ta") bs+=("$tb") ratios+=("$(awk -v a="$ta" -v b="$tb" 'BEGIN {printf "%.3f", a / b}')")
  done
  median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
  printf '%-40s A %6s ms  B %6s ms  A/B %s\n' "$name" "$(median "${as[@]}")" "$(median "${bs[@]}")" \
    "$(median "${ratios[@]}")"
}

mkdir "$work/small" "$work/small-floor" "$work/big" "$work/big-floor"
for i in $(seq 1000); do head -c 4096 /dev/urandom >"$work/small/f$i.dat"; done
for i in $(seq 20); do head -c 16777216 /dev/urandom >"$work/big/g$i.dat"; done
# The sources on disk first: both sides' flushes would wait for them.
sync -f "$work"
small_text=$(($(stat -c %s "$work/small/f1.dat") * 3 + 4096 / 16))
big_text=$((16777216 * 3 + 16777216 / 16))

pairs "1000 x 4 KiB: batch / floor" \
  "\"$tool\" --answer all \"$work\"/small/*.dat" "\"$floor\" \"$work/small-floor\" 1000 $small_text"
pairs "20 x 16 MiB: batch / floor" \
  "\"$tool\" --answer all \"$work\"/big/*.dat" "\"$floor\" \"$work/big-floor\" 20 $big_text"
pairs "20 x 16 MiB: batch / 20 single conversions" \
  "\"$tool\" --answer all \"$work\"/big/*.dat" \
  "for f in \"$work\"/big/*.dat; do \"$tool\" --answer yes \"\$f\"; done"
