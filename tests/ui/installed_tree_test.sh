#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the program into a scratch tree (DESTDIR), validates its desktop
# entry and AppStream metainfo, starts the program with a file through the
# desktop entry on the test X server as a file manager's "Open With" does
# and converts that file with Enter, and builds the Debian package and
# checks it with lintian.
# Usage: installed_tree_test.sh BUILD_DIR
set -euo pipefail
build=$1
source "$(dirname "$0")/../support/shell.sh"
source "$(dirname "$0")/real_program.sh"
app_id=io.github.hexloom.Hexloom

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
root="$work/root/usr"
for file in bin/hexloom bin/hexloom-convert share/applications/$app_id.desktop \
  share/metainfo/$app_id.metainfo.xml share/icons/hicolor/16x16/apps/$app_id.png \
  share/icons/hicolor/32x32/apps/$app_id.png share/icons/hicolor/48x48/apps/$app_id.png \
  share/icons/hicolor/scalable/apps/$app_id.svg share/man/man1/hexloom.1.gz \
  share/man/man1/hexloom-convert.1.gz share/doc/hexloom/copyright share/doc/hexloom/changelog.gz; do
  [[ -f "$root/$file" ]] || fail_now "not installed: $file"
done
for size in 16 32 48; do
  kind=$(file "$root/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
  grep -q "$size x $size" <<<"$kind" || fail_now "the ${size}x${size} icon is not ${size} x ${size}"
done

desktop-file-validate "$root/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$root/share/metainfo/$app_id.metainfo.xml"
# One licence, said alike everywhere.
grep -q '<project_license>MIT</project_license>' "$root/share/metainfo/$app_id.metainfo.xml" ||
  fail "the metainfo's project_license is not MIT"
grep -qx 'License: MIT' "$root/share/doc/hexloom/copyright" || fail "the copyright's licence is not MIT"

# The manual pages read without a warning; the installed command answers.
for page in hexloom hexloom-convert; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man1/$page.1.gz" 2>&1 \
    >/dev/null)
  [[ -z "$warnings" ]] || fail "$page.1: $warnings"
done
"$root/bin/hexloom-convert" --version >/dev/null || fail "the installed hexloom-convert"

# The desktop entry offers the program for any file, and takes their paths.
entry="$root/share/applications/$app_id.desktop"
[[ "$(sed -n 's/^Exec=//p' "$entry")" == "hexloom %F" ]] ||
  fail_now "unexpected Exec line: $(sed -n 's/^Exec=//p' "$entry")"
grep -qx 'MimeType=.*application/octet-stream;.*' "$entry" || fail "no MimeType for any file"
if [[ -n "${HEXLOOM_TEST_DISPLAY:-}" ]]; then
  # Started from the entry with a file as a file manager does; the window
  # opens on the file, and Enter converts it.
  mkdir -p "$work/home" "$work/files"
  printf 'AB' >"$work/files/given.dat"
  (cd "$work/home" && DISPLAY=$HEXLOOM_TEST_DISPLAY PATH="$root/bin:$PATH" \
    timeout 20 gio launch "$entry" "$work/files/given.dat") ||
    fail_now "gio launch could not start the entry"
  export DISPLAY=$HEXLOOM_TEST_DISPLAY
  focus_program
  pid=$(xdotool getwindowpid "$window")
  [[ ! -e "$work/files/given.bin" ]] || fail "converted before it was asked"
  xdotool key Return
  converted() { [[ "$(cat "$work/files/given.bin" 2>/dev/null)" == $'41 42\r' ]]; }
  wait_for 10 converted || fail "Enter did not convert the given file"
else
  skip_part "starting the installed program: no test X server"
fi

# The Debian package, with its runtime dependencies declared.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$work"/hexloom_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libqt6widgets6 qt6-translations-l10n fonts-ipafont-gothic qt6-qpa-plugins \
  qt6-wayland; do
  grep -q "$dependency" <<<"$depends" || fail_now "the package does not depend on $dependency"
done
contents=$(dpkg-deb -c "$deb")
grep -q "./usr/share/applications/$app_id.desktop" <<<"$contents" ||
  fail_now "the package lacks the desktop entry"
# Every line of the description within 80 columns.
long=$(dpkg-deb -f "$deb" Description | awk 'length > 80')
[[ -z "$long" ]] || fail "description lines over 80 columns: $long"
# What a distribution asks of a package: no error and no warning (a
# sanitized build's package is not one to ship).
if grep -q '^HEXLOOM_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  skip_part "lintian: a sanitized build"
else
  report=$(timeout 240 lintian --fail-on error,warning "$deb" 2>&1) ||
    fail "lintian: $report"
fi
finish "installed tree, desktop entry, metainfo, Exec line and package checked"
