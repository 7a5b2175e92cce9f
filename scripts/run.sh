#!/usr/bin/env bash
# Installs what is missing, builds Hexloom and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh build run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
exec build/ui/hexloom
