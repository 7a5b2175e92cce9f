#!/usr/bin/env bash
# Installs the program into a scratch tree (DESTDIR), validates its desktop
# entry and AppStream metainfo, starts the program through the desktop
# entry's Exec line on the test X server, and builds the Debian package.
# Usage: installed_tree_test.sh BUILD_DIR
set -euo pipefail
build=$1
source "$(dirname "$0")/../support/shell.sh"
source "$(dirname "$0")/real_program.sh"
app_id=io.github.hexloom.Hexloom

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
root="$work/root/usr"
for file in bin/hexloom share/applications/$app_id.desktop share/metainfo/$app_id.metainfo.xml \
  share/icons/hicolor/16x16/apps/$app_id.png share/icons/hicolor/32x32/apps/$app_id.png \
  share/icons/hicolor/48x48/apps/$app_id.png share/icons/hicolor/scalable/apps/$app_id.svg; do
  [[ -f "$root/$file" ]] || fail_now "not installed: $file"
done
for size in 16 32 48; do
  kind=$(file "$root/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
  grep -q "$size x $size" <<<"$kind" || fail_now "the ${size}x${size} icon is not ${size} x ${size}"
done

desktop-file-validate "$root/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$root/share/metainfo/$app_id.metainfo.xml"

# The desktop entry's Exec line, run from the installed tree.
exec_line=$(sed -n 's/^Exec=//p' "$root/share/applications/$app_id.desktop")
[[ "$exec_line" == hexloom ]] || fail_now "unexpected Exec line: $exec_line"
if [[ -n "${HEXLOOM_TEST_DISPLAY:-}" ]]; then
  mkdir "$work/home"
  (cd "$work/home" && DISPLAY=$HEXLOOM_TEST_DISPLAY PATH="$root/bin:$PATH" exec $exec_line) &
  pid=$!
  [[ -n "$(find_window "$HEXLOOM_TEST_DISPLAY")" ]] ||
    fail_now "the installed program did not open its window"
else
  skip_part "starting the installed program: no test X server"
fi

# The Debian package, with its runtime dependencies declared.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$work"/hexloom_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libqt6widgets6 qt6-translations-l10n fonts-ipafont-gothic qt6-qpa-plugins; do
  grep -q "$dependency" <<<"$depends" || fail_now "the package does not depend on $dependency"
done
contents=$(dpkg-deb -c "$deb")
grep -q "./usr/share/applications/$app_id.desktop" <<<"$contents" ||
  fail_now "the package lacks the desktop entry"
finish "installed tree, desktop entry, metainfo, Exec line and package checked"
