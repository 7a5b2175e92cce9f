#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that Hexloom needs and that are missing.
# Usage: install-packages.sh [build] [run] [test]
set -euo pipefail

# What each package is for:
# build  the compiler and CMake; Qt's widgets (and the GL headers they need);
#        GoogleTest and Google Benchmark; libacl, for POSIX ACLs.
# run    Qt's platform plugins, X11's and Wayland's; Qt's own translations,
#        so that standard buttons read はい/いいえ; the IPA P Gothic font,
#        which stands in for the window's font "ＭＳ Ｐゴシック".
# test   the linters; a real X server, real key presses, window geometry and
#        screenshots; file; the desktop entry and metainfo validators; clang's
#        libFuzzer; ext4 and XFS tools and mount, for the crash test;
#        dpkg-dev, whose dpkg-shlibdeps gives the Debian package its
#        library dependencies; Xlib, for the window manager's and file
#        manager's messages the end-to-end tests send;
#        setfacl/getfacl, for the access tests; bindfs, a FUSE file system
#        that can ignore chmod as USB sticks' file systems do, that gives
#        views of the same files which rewrite or cache their times, and
#        that stops with SIGSTOP as a stalled network share does; a D-Bus
#        and accessibility bus with a listener on it, for what a screen reader
#        hears; the bus's monitor and a notification server (dunst), for the
#        progress on the taskbar entry and the notification at the end; gio,
#        to start the program from its desktop entry as a file manager does;
#        lintian, for the Debian package; weston, a headless Wayland desktop.
declare -A groups=(
  [build]="g++ cmake make qt6-base-dev libgl-dev libgtest-dev libbenchmark-dev libacl1-dev"
  [run]="qt6-qpa-plugins qt6-wayland qt6-translations-l10n fonts-ipafont-gothic"
  [test]="clang-format clang-tidy xvfb xauth xdotool x11-utils imagemagick file
          desktop-file-utils appstream clang libclang-rt-14-dev xfsprogs e2fsprogs mount acl
          dpkg-dev libx11-dev dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0 dbus-bin dunst
          bindfs libglib2.0-bin lintian weston"
)

wanted=()
for group in "$@"; do
  [[ -n "${groups[$group]+x}" ]] || { echo "unknown package group: $group" >&2; exit 2; }
  read -r -d "" -a names <<<"${groups[$group]}" || true
  wanted+=("${names[@]}")
done

missing=()
for name in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$name")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ "$(id -u)" -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
