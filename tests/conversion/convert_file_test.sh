#!/usr/bin/env bash
# convert_file from a shell: its output lines and exit codes.
# Usage: convert_file_test.sh CONVERT_FILE_BINARY
set -uo pipefail
tool=$1
export LC_ALL=C.UTF-8  # error descriptions in English
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME EXPECTED_CODE EXPECTED_OUTPUT -- ARGS...
expect() {
  local name=$1 code=$2 output=$3
  shift 4
  local got got_code
  got=$("$tool" "$@" 2>&1)
  got_code=$?
  if [[ "$got_code" != "$code" || "$got" != "$output" ]]; then
    echo "FAIL: $name: exit $got_code, output:" >&2
    printf '%s\n' "$got" >&2
    failures=$((failures + 1))
  fi
}

head -c 250000 /dev/zero | tr '\0' '\101' >"$work/a.dat"
expect "converts" 0 $'status: 終了\nprogress: 2' -- "$work/a.dat"
[[ "$(head -c 6 "$work/a.bin")" == "41 41 " ]] || { echo "FAIL: a.bin content" >&2; failures=$((failures + 1)); }

question="message: 上書き確認 | 出力先ファイル\\r\\n$work/a.bin\\r\\nは既に存在します。上書きしてもいいですか？"
expect "declines the overwrite" 2 "$question"$'\nstatus: \nprogress: 0' -- --answer no "$work/a.dat"
expect "aborts" 2 "$question"$'\nstatus: ユーザーからの中止\nprogress: 1' -- --abort-after 1 "$work/a.dat"
expect "mode 0" 0 "$question"$'\nstatus: 終了\nprogress: 2' -- --mode 0 "$work/a.dat"
[[ $(stat -c %s "$work/a.bin") == 750001 ]] || { echo "FAIL: mode 0 size" >&2; failures=$((failures + 1)); }

printf 'x' >"$work/b.BIN"
expect "refuses bin" 2 $'message: hexloom | 拡張子が bin のファイルは利用できません\nstatus: \nprogress: 0' -- "$work/b.BIN"

printf 'x' >"$work/c.txt"
mkdir "$work/c.bin"
expect "error report" 1 $'message: hexloom | 21-Is a directory\nstatus: エラーで終了\nprogress: 0' -- "$work/c.txt"

expect "usage" 64 "usage: convert_file [--mode 0|1|2] [--answer yes|no] [--abort-after N] SOURCE" -- --mode 3 x

if ((failures)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "PASS: convert_file"
