# SPDX-License-Identifier: MIT
# Sourced by the tests that start the real program on an X server, after
# tests/support/shell.sh. Gives a scratch directory $work, removed at exit
# together with the program whose process id the test puts in $pid,
# find_window and focus_program.

# What the tests rely on, set rather than inherited: the X11 platform (not a
# Wayland or offscreen one from the caller's session) and a UTF-8 locale,
# which every Debian has, for the Japanese title.
export QT_QPA_PLATFORM=xcb LANG=C.UTF-8 LC_ALL=C.UTF-8
work=$(mktemp -d)
pid=
stop_program() {
  if [[ -n "$pid" ]]; then
    kill "$pid" 2>/dev/null || true
    # Until it has ended: what it says last (a sanitizer's leak report)
    # belongs in the test's output.
    wait "$pid" 2>/dev/null || true
  fi
}
on_exit 'rm -rf "$work"'
on_exit stop_program

# The sanitizers' settings, passed on to a program started with an empty
# environment.
sanitizer_settings=()
for setting in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  if [[ -n "${!setting:-}" ]]; then sanitizer_settings+=("$setting=${!setting}"); fi
done

# find_window DISPLAY: prints the id of Hexloom's window once it shows, or
# nothing after 10 seconds.
readonly HEXLOOM_TITLE='バイナリダンプソフト Hexloom'
find_window() {
  local display=$1 window=
  for _ in $(seq 100); do
    window=$(DISPLAY=$display xdotool search --onlyvisible --name "^${HEXLOOM_TITLE}\$" 2>/dev/null |
      head -n1 || true)
    [[ -n "$window" ]] && break
    sleep 0.1
  done
  echo "$window"
}

# focus_program: waits for the started program's window on $DISPLAY (fails
# the test without one), keeps its id in $window and gives it the focus.
focus_program() {
  window=$(find_window "$DISPLAY")
  [[ -n "$window" ]] || fail_now "the window did not appear"
  xdotool windowfocus --sync "$window"
  sleep 0.3
}
