#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a screen reader hears from the real program on a real X server: each
# conversion's result ("ユーザーからの中止", "エラーで終了", "終了"), a
# batch's final status too, is announced once, its progress never, and
# message boxes are spoken. Heard on the accessibility bus (AT-SPI) of a
# D-Bus session of its own (screen_reader_e2e.py).
# Usage: screen_reader_e2e.sh HEXLOOM_BINARY
# Needs HEXLOOM_TEST_DISPLAY (an Xvfb started with -noreset), dbus-run-session,
# at-spi2-core and Python's AT-SPI bindings; skips, saying why, without.
set -euo pipefail
binary=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
source "$here/../support/shell.sh"
[[ -n "${HEXLOOM_TEST_DISPLAY:-}" ]] || skip "HEXLOOM_TEST_DISPLAY is not set: no X server to test on"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (dbus-daemon)"
# Debian's Python, which has Debian's bindings, whatever python3 is first on
# the PATH.
python=/usr/bin/python3
"$python" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  skip "Python's AT-SPI bindings are not installed (python3-gi, gir1.2-atspi-2.0)"
export DISPLAY=$HEXLOOM_TEST_DISPLAY
source "$here/real_program.sh"
status=0
dbus-run-session -- "$python" "$here/screen_reader_e2e.py" "$binary" "$work" || status=$?
exit "$status"
