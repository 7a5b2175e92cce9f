#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The real program on a headless Wayland desktop (weston) with no X server:
# started with a file, it opens on it and converts it when its button is
# pressed (wayland_e2e.py, over the accessibility bus).
# Usage: wayland_e2e.sh HEXLOOM_BINARY
# Needs weston, dbus-run-session, at-spi2-core and Python's AT-SPI bindings;
# skips, saying why, without them or when weston cannot run here.
set -euo pipefail
binary=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
source "$here/../support/shell.sh"
command -v weston >/dev/null || skip "weston is not installed"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (dbus-daemon)"
python=/usr/bin/python3
"$python" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  skip "Python's AT-SPI bindings are not installed (python3-gi, gir1.2-atspi-2.0)"

work=$(mktemp -d)
on_exit 'rm -rf "$work"'
# Weston's own runtime folder, private as it demands.
runtime="$work/runtime"
mkdir -m 0700 "$runtime" "$work/files"
socket=hexloom-test
weston_pid=
stop_weston() { if [[ -n "$weston_pid" ]]; then kill "$weston_pid" 2>/dev/null || true; fi; }
on_exit stop_weston
XDG_RUNTIME_DIR=$runtime timeout 120 weston --backend=headless-backend.so --socket="$socket" \
  --idle-time=0 >"$work/weston.log" 2>&1 &
weston_pid=$!
started() { [[ -S "$runtime/$socket" ]]; }
if ! wait_for 10 started; then
  skip "weston cannot run here: $(tail -n 3 "$work/weston.log")"
fi

status=0
env -u DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" \
  LANG=C.UTF-8 LC_ALL=C.UTF-8 PYTHONPATH="$here" PYTHONDONTWRITEBYTECODE=1 \
  dbus-run-session -- "$python" "$here/wayland_e2e.py" "$binary" "$work/files" || status=$?
exit "$status"
