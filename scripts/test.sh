#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, then builds and runs every test:
#   1. the program and its tests, warnings as errors, and the tree checked
#      against .clang-format and .clang-tidy;
#   2. every test again, the window's included, under AddressSanitizer and
#      UndefinedBehaviorSanitizer, and a minute of seeded random input to
#      the sanitized program (its long run has the label monkey-long and
#      runs only when asked for);
#   2b. the core's, the file layer's and the conversion's tests under
#      ThreadSanitizer;
#   3. the fuzzers, 20 seconds each, when clang is there;
#   4. the large tests (sources past 4 GiB; each case skips without the disk
#      its text needs, up to 16 GiB), when the machine has 4 GiB of free disk;
#   4b. the crash test (power cuts and kills on loop-mounted ext4 and XFS),
#      when it runs as root with loop devices and xfs_io;
#   4c. the slow-disk test (the real window on a loop device throttled by a
#      cgroup), when it runs as root with loop devices and a block I/O
#      controller;
#   5. the whole suite of step 1, the window's tests included.
# The window's end-to-end tests get an X server of the script's own (Xvfb),
# so this works with or without a display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh build run test
jobs=$(nproc)
# Each step's heading says how long the run has taken so far.
step() { echo "== $1 (at ${SECONDS} s)"; }

step "build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHEXLOOM_WERROR=ON
cmake --build build -j"$jobs"

step "lint"
scripts/lint.sh build

# An X server for the window's end-to-end tests, in both builds.
display_file=$(mktemp)
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do
  [[ -s "$display_file" ]] && break
  sleep 0.1
done
[[ -s "$display_file" ]] || { echo "Xvfb did not start" >&2; exit 1; }
export HEXLOOM_TEST_DISPLAY=":$(head -n1 "$display_file")"

step "sanitizers"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DHEXLOOM_WERROR=ON -DHEXLOOM_SANITIZE=ON \
  -DHEXLOOM_BUILD_BENCH=OFF
cmake --build build-sanitize -j"$jobs"
# One more test at a time: the minute of random input mostly waits on the
# window.
ctest --test-dir build-sanitize --output-on-failure -j"$((jobs + 1))" \
  -LE 'large|crash|slow-disk|monkey-long'

step "threads"
# The conversion's worker threads and the job that waits for them, checked for
# data races.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHEXLOOM_WERROR=ON -DHEXLOOM_TSAN=ON \
  -DHEXLOOM_BUILD_UI=OFF -DHEXLOOM_BUILD_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target core_tests files_tests conversion_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L unit

step "fuzzers"
if command -v clang++ >/dev/null &&
  [[ -f "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release -DHEXLOOM_WERROR=ON \
    -DHEXLOOM_FUZZ=ON -DHEXLOOM_BUILD_UI=OFF -DHEXLOOM_BUILD_BENCH=OFF -DHEXLOOM_BUILD_TESTS=OFF
  cmake --build build-fuzz -j"$jobs"
  ctest --test-dir build-fuzz --output-on-failure -j"$jobs"
else
  echo "Skipping the fuzzers: clang++ with its libFuzzer runtime (libclang-rt-14-dev) is not installed"
fi

step "large"
disk_kib=$(df -Pk "${TMPDIR:-/tmp}" | awk 'NR == 2 {print $4}')
if ((disk_kib >= 4 * 1024 * 1024)); then
  ctest --test-dir build --output-on-failure -L large
else
  echo "Skipping the large tests: they need at least 4 GiB of free disk"
fi

step "crash"
# Power cuts and kills on loop-mounted file systems; prints why when it skips,
# its figures when it passes, and all it said when it fails.
crash_log=$(mktemp)
if ctest --test-dir build -V -L crash >"$crash_log" 2>&1; then
  grep -E '^[0-9]+: (SKIP|PASS|ext4|xfs)|tests passed|Skipped' "$crash_log" || true
  rm -f "$crash_log"
else
  cat "$crash_log"
  rm -f "$crash_log"
  exit 1
fi

step "slow disk"
# The real program on a throttled loop device; prints why when it skips, its
# figures when it passes, and all it said when it fails.
slow_log=$(mktemp)
if ctest --test-dir build -V -L slow-disk >"$slow_log" 2>&1; then
  grep -E '^[0-9]+: (SKIP|PASS|case)|tests passed|Skipped' "$slow_log" || true
  rm -f "$slow_log"
else
  cat "$slow_log"
  rm -f "$slow_log"
  exit 1
fi

step "all tests"
ctest --test-dir build --output-on-failure -j"$jobs" -LE 'large|crash|slow-disk'
echo "== all passed (after ${SECONDS} s)"
