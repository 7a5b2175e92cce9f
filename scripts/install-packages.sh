#!/usr/bin/env bash
# Installs the Debian packages that Hexloom needs and that are missing.
# Usage: install-packages.sh [build] [run] [test]
set -euo pipefail

declare -A groups=(
  [build]="g++ cmake make qt6-base-dev libgl-dev libgtest-dev libbenchmark-dev"
  [run]="qt6-qpa-plugins qt6-translations-l10n fonts-ipafont-gothic"
  [test]="clang-format clang-tidy xvfb xauth xdotool x11-utils imagemagick file desktop-file-utils appstream clang libclang-rt-14-dev xfsprogs e2fsprogs mount libx11-dev"
)

wanted=()
for group in "$@"; do
  [[ -n "${groups[$group]+x}" ]] || { echo "unknown package group: $group" >&2; exit 2; }
  read -r -a names <<<"${groups[$group]}"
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
