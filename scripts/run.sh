#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Hexloom and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
# The window needs a display; say so now rather than let Qt abort after the
# build. A platform chosen by hand (QT_QPA_PLATFORM) is left to Qt.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "run.sh: Hexloom's window needs a desktop session: run this from one, or set DISPLAY" \
    "(X11) or WAYLAND_DISPLAY (Wayland) to a running display." >&2
  exit 1
fi
scripts/install-packages.sh build run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
exec build/ui/hexloom
