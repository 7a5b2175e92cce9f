#!/usr/bin/env bash
# The tree must be clean under .clang-format and .clang-tidy.
# Usage: lint.sh BUILD_DIR (a configured build with compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1

unformatted=()
while IFS= read -r -d '' file; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z -- '*.cc' '*.h')
if ((${#unformatted[@]})); then
  echo "Not clang-formatted: ${unformatted[*]}" >&2
  exit 1
fi

# Every source the default build compiles.
mapfile -t sources < <(git ls-files -- 'core/*.cc' 'conversion/*.cc' 'ui/*.cc' 'bench/*.cc' \
  'tests/core/*.cc' 'tests/conversion/*.cc' 'tests/ui/*.cc')
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --warnings-as-errors='*' 2>/dev/null
echo "clang-format and clang-tidy: clean"
