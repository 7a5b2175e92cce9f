#!/usr/bin/env bash
# Installs what is missing, builds Hexloom with warnings as errors and runs
# every test. The end-to-end test gets its own X server (Xvfb), so this works
# with or without a display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh build run test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHEXLOOM_WERROR=ON
cmake --build build -j"$(nproc)"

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

ctest --test-dir build --output-on-failure -j"$(nproc)"
