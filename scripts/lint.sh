#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tree must be clean under .clang-format and .clang-tidy, each layer may
# include only what lies beneath it, and every source file names its licence.
# Usage: lint.sh BUILD_DIR [FUZZ_BUILD_DIR]
#   BUILD_DIR       a configured build with compile_commands.json
#   FUZZ_BUILD_DIR  a clang build with -DHEXLOOM_FUZZ=ON; without it the fuzz
#                   targets are linted with the flags of BUILD_DIR's tests
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
fuzz_build=${2:-}
[[ -f "$build/compile_commands.json" ]] || {
  echo "lint.sh: $build/compile_commands.json not found; configure the build first" >&2
  exit 2
}

# The sources matching the patterns: the tracked files in a git checkout,
# every file of the tree in a source tarball (build directories left out).
list_sources() {
  if command -v git >/dev/null && [[ "$(git rev-parse --show-toplevel 2>/dev/null)" == "$PWD" ]]; then
    git ls-files -- "$@"
  else
    local args=() pattern
    for pattern in "$@"; do
      ((${#args[@]})) && args+=(-o)
      args+=(-path "./$pattern")
    done
    find . \( -path './build*' -o -path '*/.*' \) -prune -o -type f \( "${args[@]}" \) -print |
      sed 's|^\./||' | LC_ALL=C sort
  fi
}

failed=0

unformatted=()
while IFS= read -r file; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(list_sources '*.cc' '*.h')
if ((${#unformatted[@]})); then
  echo "Not clang-formatted: ${unformatted[*]}" >&2
  failed=1
fi

# The licence in the first lines of every source file (after a "#!" line or
# an XML declaration).
unlicensed=()
while IFS= read -r file; do
  head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT' || unlicensed+=("$file")
done < <(list_sources '*.cc' '*.h' '*.sh' '*.py' '*.in' '*CMakeLists.txt' '*.supp' '*.1' \
  '*.desktop' '.clang-format' '.clang-tidy')
if ((${#unlicensed[@]})); then
  echo "No \"SPDX-License-Identifier: MIT\" in the first 3 lines: ${unlicensed[*]}" >&2
  failed=1
fi

# Layers, from the bottom: core/ sees only core/ and the standard library
# (and the compiler's vector intrinsics); files/ sees core/ and POSIX, none of
# the job, the tools or the window; conversion/ and tools/ see no Qt and
# nothing of ui/.
std_headers=" algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat
  charconv chrono cinttypes climits clocale cmath codecvt compare complex concepts
  condition_variable coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring
  ctime cuchar cwchar cwctype deque exception execution filesystem format forward_list fstream
  functional future initializer_list iomanip ios iosfwd iostream istream iterator latch limits
  list locale map memory memory_resource mutex new numbers numeric optional ostream queue random
  ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream
  stack stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
  type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
  version immintrin.h "
std_headers=$(echo $std_headers)  # one space between names
layer_errors=()
while IFS= read -r file; do
  while IFS= read -r line; do
    header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]*)[>"].*/\1/' <<<"$line")
    case $file in
      core/*)
        if [[ $line == *'"'* ]]; then
          [[ $header == core/* ]] || layer_errors+=("$file: $header")
        elif [[ " $std_headers " != *" $header "* ]]; then
          layer_errors+=("$file: <$header>")
        fi
        ;;
      files/*)
        if [[ $header == conversion/* || $header == tools/* || $header == ui/* ||
          $header == tests/* || $header =~ ^(Q|qt|q[a-z0-9_]*\.h$) ]]; then
          layer_errors+=("$file: $header")
        fi
        ;;
      conversion/* | tools/*)
        if [[ $header == ui/* || $header == tests/* || $header =~ ^(Q|qt|q[a-z0-9_]*\.h$) ]]; then
          layer_errors+=("$file: $header")
        fi
        ;;
      bench/*)
        if [[ $header == tests/* && $header != tests/support/* ]]; then
          layer_errors+=("$file: $header")
        fi
        ;;
    esac
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(list_sources 'core/*.cc' 'core/*.h' 'files/*.cc' 'files/*.h' 'conversion/*.cc' \
  'conversion/*.h' 'tools/*.cc' 'tools/*.h' 'bench/*.cc' 'bench/*.h')
if ((${#layer_errors[@]})); then
  echo "Includes across layers (core: core/ and the standard library only; files: no" \
    "conversion/, tools/, ui/, tests/ or Qt; conversion and tools: no Qt, no ui/, no tests/;" \
    "bench: of the tests, only their support):" >&2
  printf '  %s\n' "${layer_errors[@]}" >&2
  failed=1
fi

# clang-tidy over every source the builds compile; its own errors (a missing
# compile command, a header it cannot find) count as findings. Only its
# chatter about warnings in headers it did not report is dropped.
tidy() {
  local database=$1
  shift
  (($#)) || return 0
  printf '%s\n' "$@" |
    xargs -r -P "$(nproc)" -n 4 clang-tidy -p "$database" --quiet --warnings-as-errors='*' \
      2> >(grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' >&2)
}
mapfile -t sources < <(list_sources 'core/*.cc' 'files/*.cc' 'conversion/*.cc' 'ui/*.cc' 'bench/*.cc' \
  'tools/*.cc' 'tests/files/*.cc' \
  'tests/core/*.cc' 'tests/conversion/*.cc' 'tests/ui/*.cc' 'tests/support/*.cc')
tidy "$build" "${sources[@]}" || failed=1
# Without a fuzz build, clang-tidy borrows the compile command of the nearest
# file in BUILD_DIR (the core tests), which have the same include paths.
mapfile -t fuzz_sources < <(list_sources 'tests/fuzz/*.cc')
if [[ -n "$fuzz_build" ]]; then
  tidy "$fuzz_build" "${fuzz_sources[@]}" || failed=1
else
  tidy "$build" "${fuzz_sources[@]}" || failed=1
fi

if ((failed)); then
  echo "lint: not clean" >&2
  exit 1
fi
echo "clang-format, layers, licences and clang-tidy: clean"
