#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# hexloom-convert from a shell: its output, its exit codes, its usage
# errors, and what a stop signal or a kill during a conversion leaves behind.
# Usage: hexloom_convert_test.sh HEXLOOM_CONVERT_BINARY
set -uo pipefail
tool=$(realpath "$1")
export LC_ALL=C.UTF-8  # error descriptions in English
work=$(mktemp -d)
source "$(dirname "$0")/../support/shell.sh"
on_exit 'rm -rf "$work"'

# expect NAME EXPECTED_CODE EXPECTED_STATUS EXPECTED_STDERR -- ARGS...
# The status is stdout's first line ("-": no stdout at all); the number of
# progress reports, which come at display pace, is left in $work/stdout for
# those that care.
expect() {
  local name=$1 code=$2 status=$3 errors=$4
  shift 5
  local got_errors got_code
  [[ "$status" == - ]] && status="" || status="status: $status"
  "$tool" "$@" >"$work/stdout" 2>"$work/stderr"
  got_code=$?
  got_errors=$(<"$work/stderr")
  if [[ "$got_code" != "$code" || "$(head -n1 "$work/stdout")" != "$status" ||
    "$got_errors" != "$errors" ]]; then
    fail "$name: exit $got_code, stdout:"
    cat "$work/stdout" >&2
    printf '%s\n' "stderr:" "$got_errors" >&2
  fi
}

question() {
  echo "message: 上書き確認 | 出力先ファイル\\r\\n$1\\r\\nは既に存在します。上書きしてもいいですか？"
}

head -c 250000 /dev/zero | tr '\0' '\101' >"$work/a.dat"
expect "converts" 0 終了 "" -- "$work/a.dat"
[[ "$(head -c 6 "$work/a.bin")" == "41 41 " ]] || fail "a.bin content"

cp "$work/a.bin" "$work/a.bin.before"
expect "declines the overwrite by default" 3 "" "$(question "$work/a.bin")" -- "$work/a.dat"
expect "declines the overwrite" 3 "" "$(question "$work/a.bin")" -- --answer no "$work/a.dat"
# Long enough that progress shows: a sparse source.
truncate -s 40M "$work/long.img"
printf 'old dump' >"$work/long.bin"
expect "aborts at the first progress report" 4 ユーザーからの中止 "$(question "$work/long.bin")" \
  -- --answer yes --abort-after 1 "$work/long.img"
[[ "$(sed -n 2p "$work/stdout")" == "progress: 1" ]] || fail "aborted after $(sed -n 2p "$work/stdout")"
[[ "$(cat "$work/long.bin")" == "old dump" ]] || fail "aborted, long.bin changed"
cmp -s "$work/a.bin" "$work/a.bin.before" || fail "declined, a.bin changed"
expect "mode 0" 0 終了 "$(question "$work/a.bin")" -- --answer yes --mode 0 "$work/a.dat"
[[ $(stat -c %s "$work/a.bin") == 750001 ]] || fail "mode 0 size"
# "全てはい" at a batch's first question replaces the rest unasked; a single
# file's question offers only はい.
mkdir "$work/all"
for f in p q r; do printf '%s' "$f" >"$work/all/$f.dat" && printf 'old' >"$work/all/$f.bin"; done
expect "yes to all" 0 終了 "$(question "$work/all/p.bin")" -- --answer all "$work/all"/*.dat
expect "yes to all, one file" 0 終了 "$(question "$work/a.bin")" -- --answer all "$work/a.dat"
[[ "$(cat "$work/all/p.bin" "$work/all/r.bin")" == $'70
72' ]] || fail "yes to all: the dumps"

printf 'x' >"$work/b.BIN"
expect "refuses bin" 2 "" "message: hexloom | 拡張子が bin のファイルは利用できません" -- "$work/b.BIN"
expect "missing file" 2 "" "message: hexloom | ファイルが存在しません" -- "$work/missing.txt"
ln -s s.txt "$work/s.bin"
printf 'abc' >"$work/s.txt"
expect "refuses its own destination" 2 "" \
  "message: hexloom | 出力先が変換元のファイル自身になるため、このファイルは利用できません" \
  -- --answer yes "$work/s.txt"
[[ "$(cat "$work/s.txt")" == abc ]] || fail "s.txt changed"

printf 'x' >"$work/c.txt"
mkdir "$work/c.bin"
expect "error report" 1 エラーで終了 "message: hexloom | 21-Is a directory" -- "$work/c.txt"

# A file mounted over the dump's name cannot be renamed over: said before the
# question and the work (root only: it takes a bind mount, here from the
# same file system, so the device number does not tell).
if [[ $(id -u) == 0 ]] && mkdir "$work/m" && printf 'other' >"$work/m/elsewhere" &&
  printf 'old' >"$work/m/e.bin" && mount --bind "$work/m/elsewhere" "$work/m/e.bin" 2>/dev/null; then
  printf 'abc' >"$work/m/e.txt"
  expect "a mount over the destination" 1 エラーで終了 \
    "message: hexloom | 16-Device or resource busy" -- --answer yes "$work/m/e.txt"
  umount "$work/m/e.bin"
  [[ "$(cat "$work/m/e.bin")" == old ]] || fail "the file under the mount changed"
else
  skip_part "a mount over the destination: needs root and a bind mount"
fi

# Overlays (root only): the same file seen through an overlay is still the
# same file, and an overlay whose lower layer is another file system (as on
# live systems) replaces its dumps like any directory.
if [[ $(id -u) == 0 ]] && mkdir -p "$work/ov/back" "$work/ov/up" "$work/ov/work" "$work/ov/front" &&
  head -c 64 /dev/urandom >"$work/ov/back/rom.bin" &&
  mount -t overlay overlay -o "lowerdir=$work/ov/back,upperdir=$work/ov/up,workdir=$work/ov/work" \
    "$work/ov/front" 2>/dev/null; then
  cp "$work/ov/back/rom.bin" "$work/ov/rom.orig"
  ln -s "$work/ov/front/rom.bin" "$work/ov/back/rom"
  expect "the source through an overlay" 2 "" \
    "message: hexloom | 出力先が変換元のファイル自身になるため、このファイルは利用できません" \
    -- --answer yes "$work/ov/back/rom"
  cmp -s "$work/ov/back/rom.bin" "$work/ov/rom.orig" || fail "rom.bin changed through the overlay"
  umount "$work/ov/front"
else
  skip_part "the source through an overlay: needs root and overlayfs"
fi
if [[ $(id -u) == 0 ]] && mkdir -p "$work/lay/low" "$work/lay/up" "$work/lay/work" "$work/lay/m" &&
  mount -t tmpfs tmpfs "$work/lay/low" 2>/dev/null; then
  printf 'abc' >"$work/lay/low/a.txt"
  printf 'old' >"$work/lay/low/a.bin"
  if mount -t overlay overlay -o "lowerdir=$work/lay/low,upperdir=$work/lay/up,workdir=$work/lay/work" \
    "$work/lay/m" 2>/dev/null; then
    expect "a dump on an overlay of two file systems" 0 終了 \
      "$(question "$work/lay/m/a.bin")" -- --answer yes "$work/lay/m/a.txt"
    [[ "$(cat "$work/lay/m/a.bin")" == $'61 62 63\r' ]] || fail "a.bin on the overlay"
    umount "$work/lay/m"
  else
    skip_part "a dump on an overlay of two file systems: overlayfs refused the mount"
  fi
  umount "$work/lay/low"
else
  skip_part "a dump on an overlay of two file systems: needs root and tmpfs"
fi

# The sweep takes only the program's own hidden files: a user's file named
# like one (even exactly, where the file system keeps a mark) stays.
mkdir "$work/sw"
printf 'notes' >"$work/sw/.hexloom-notes.tmp"
printf 'mine' >"$work/sw/.hexloom-0123456789abcdef.tmp"
printf 'abc' >"$work/sw/a.txt"
expect "a sweep beside the user's own files" 0 終了 "" -- "$work/sw/a.txt"
[[ "$(cat "$work/sw/.hexloom-notes.tmp" 2>/dev/null)" == notes ]] || fail ".hexloom-notes.tmp swept"
[[ "$(cat "$work/sw/.hexloom-0123456789abcdef.tmp" 2>/dev/null)" == mine ]] ||
  fail "the user's .hexloom-0123456789abcdef.tmp swept"
rm -rf "$work/sw"

# The same file through a FUSE view (root only: bindfs) is refused whatever
# the view shows of it: times rewritten from the modification time (an old
# file, as unpacked from an archive), or a size and times cached a moment
# too long. A distinct file through the view is replaced as usual.
same_file="message: hexloom | 出力先が変換元のファイル自身になるため、このファイルは利用できません"
if [[ $(id -u) == 0 ]] && command -v bindfs >/dev/null && [[ -e /dev/fuse ]] &&
  mkdir -p "$work/bf/real" "$work/bf/view" "$work/bf/cached" "$work/bf/kept" &&
  timeout 10 bindfs --ctime-from-mtime "$work/bf/real" "$work/bf/view" 2>/dev/null; then
  on_exit 'umount "$work/bf/view" 2>/dev/null'
  real="$work/bf/real"
  printf 'precious' >"$real/x.txt"
  touch -m -d 2020-01-01 "$real/x.txt"
  ln -s "$work/bf/view/x.txt" "$real/x.bin"
  expect "the source through a view that rewrites its times" 2 "" "$same_file" \
    -- --answer yes "$real/x.txt"
  [[ "$(cat "$real/x.txt")" == precious ]] || fail "x.txt changed through a view"
  if timeout 10 bindfs "$real" "$work/bf/cached" 2>/dev/null; then
    on_exit 'umount "$work/bf/cached" 2>/dev/null'
    rm "$real/x.bin"
    ln -s "$work/bf/cached/x.txt" "$real/x.bin"
    stat "$work/bf/cached/x.txt" >/dev/null
    printf 'more' >>"$real/x.txt"
    expect "the source through a view with stale attributes" 2 "" "$same_file" \
      -- --answer yes "$real/x.txt"
    [[ "$(cat "$real/x.txt")" == preciousmore ]] || fail "x.txt changed through a stale view"
    umount "$work/bf/cached"
  else
    skip_part "the source through a view with stale attributes: bindfs refused the mount"
  fi
  # A view that keeps the pages it read (kernel_cache) shows old bytes after
  # a write in place below it: read past every cache, they are the source's.
  if timeout 10 bindfs -o kernel_cache "$real" "$work/bf/kept" 2>/dev/null; then
    on_exit 'umount "$work/bf/kept" 2>/dev/null'
    printf 'AAAA' >"$real/k.txt"
    cat "$work/bf/kept/k.txt" >/dev/null
    printf 'BBBB' | dd of="$real/k.txt" conv=notrunc status=none
    if [[ "$(cat "$work/bf/kept/k.txt")" == AAAA ]]; then
      ln -s "$work/bf/kept/k.txt" "$real/k.bin"
      expect "the source through a view that keeps old bytes" 2 "" "$same_file" \
        -- --answer yes "$real/k.txt"
      [[ "$(cat "$real/k.txt")" == BBBB ]] || fail "k.txt changed through a view of old bytes"
    else
      skip_part "the source through a view that keeps old bytes: the view kept none"
    fi
    umount "$work/bf/kept"
  else
    skip_part "the source through a view that keeps old bytes: bindfs refused the mount"
  fi
  printf 'old' >"$real/y.bin"
  printf 'abc' >"$real/z.txt"
  ln -s "$work/bf/view/y.bin" "$real/z.bin"
  expect "a distinct dump through a view" 0 終了 \
    "message: 上書き確認 | 出力先ファイル\\r\\n$real/z.bin\\r\\n（リンク先: $work/bf/view/y.bin）\\r\\nは既に存在します。上書きしてもいいですか？" \
    -- --answer yes "$real/z.txt"
  [[ "$(cat "$real/y.bin")" == $'61 62 63\r' ]] || fail "y.bin through a view"
  umount "$work/bf/view"
else
  skip_part "the source through a FUSE view: needs root, bindfs and /dev/fuse"
fi

# Hidden files belong to whoever holds their lock, whatever PID namespace it
# runs in: a live one is left alone, an abandoned one goes with the next
# conversion into its folder (root only: unshare -p).
if [[ $(id -u) == 0 ]] && command -v unshare >/dev/null && command -v flock >/dev/null &&
  command -v python3 >/dev/null && unshare -p -f true 2>/dev/null; then
  mkdir "$work/ns"
  printf 'abc' >"$work/ns/a.txt"
  hidden="$work/ns/.hexloom-00112233445566aa.tmp"
  # Marked as the program marks its own (where the file system keeps marks).
  : >"$hidden"
  python3 -c 'import os, sys
try:
    os.setxattr(sys.argv[1], "user.hexloom.hidden", b"1")
except OSError:
    pass' "$hidden"
  unshare -p -f --kill-child flock "$hidden" sleep 60 </dev/null &>/dev/null &
  holder=$!
  held() { [[ -e "$hidden" ]] && ! flock -n "$hidden" true; }
  wait_for 5 held || fail "the lock holder did not start"
  expect "beside a live conversion in another PID namespace" 0 終了 "" -- "$work/ns/a.txt"
  [[ -e "$hidden" ]] || fail "a live conversion's hidden file was removed"
  kill -KILL "$holder"  # and with it, the namespace
  wait "$holder" 2>/dev/null
  # The namespace's processes die a moment after unshare: until then the
  # lock is still held.
  released() { flock -n "$hidden" true; }
  wait_for 5 released || fail "the lock holder's namespace did not end"
  expect "beside an abandoned hidden file" 0 終了 "$(question "$work/ns/a.bin")" \
    -- --answer yes "$work/ns/a.txt"
  [[ ! -e "$hidden" ]] || fail "an abandoned hidden file stayed"
else
  skip_part "hidden files across PID namespaces: needs root, unshare -p and python3"
fi

# The kernel's own links lead where the kernel resolves them (root only: a
# mount namespace). A process there has a tmpfs over nsdata: through
# /proc/PID/root, its files are converted and replaced, never the host's
# files of the same names; its fd/N as the dump is refused.
if [[ $(id -u) == 0 ]] && command -v unshare >/dev/null &&
  unshare -m true 2>/dev/null; then
  data="$work/nsdata"
  mkdir "$data"
  printf 'host' >"$data/s.txt"
  printf 'host dump' >"$data/x.bin"
  printf 'log' >"$work/held.log"
  unshare -m --propagation private sh -c \
    'mount -t tmpfs tmpfs "$0" && printf ns >"$0/s.txt" && printf "ns dump" >"$0/x.bin" &&
     touch "$0/ready" && exec sleep 60' "$data" </dev/null 3>>"$work/held.log" &>/dev/null &
  other=$!
  in_other="/proc/$other/root$data"
  wait_for 5 test -e "$in_other/ready" || fail "the other mount namespace did not start"
  expect "a source through /proc/PID/root" 0 終了 "" -- "$in_other/s.txt"
  [[ "$(cat "$in_other/s.bin" 2>/dev/null)" == $'6E 73\r' ]] || fail "the other namespace's s.bin"
  [[ ! -e "$data/s.bin" ]] || fail "a dump of the host's s.txt was written"
  printf 'abc' >"$work/x.txt"
  ln -s "$in_other/x.bin" "$work/x.bin"
  expect "a dump through /proc/PID/root" 0 終了 \
    "message: 上書き確認 | 出力先ファイル\\r\\n$work/x.bin\\r\\n（リンク先: $in_other/x.bin）\\r\\nは既に存在します。上書きしてもいいですか？" \
    -- --answer yes "$work/x.txt"
  [[ "$(cat "$in_other/x.bin")" == $'61 62 63\r' ]] || fail "the other namespace's x.bin"
  [[ "$(cat "$data/x.bin")" == "host dump" ]] || fail "the host's x.bin changed"
  printf 'abc' >"$work/y.txt"
  ln -s "/proc/$other/fd/3" "$work/y.bin"
  expect "a dump that is a process's fd/N" 1 エラーで終了 \
    "message: hexloom | 40-Too many levels of symbolic links" -- --answer yes "$work/y.txt"
  [[ "$(cat "$work/held.log")" == log ]] || fail "the file behind fd/3 changed"
  kill -KILL "$other"
  wait "$other" 2>/dev/null
  rm -f "$work/x.bin" "$work/y.bin"
else
  skip_part "the kernel's own links: needs root and unshare -m"
fi

# What the process may have is known before anything is read (root, a memory
# cgroup): a source much larger than the cgroup streams through it, and a
# cgroup with no room for even that is the error report 12, nothing written.
memory_cgroup=
if [[ $(id -u) == 0 ]]; then
  if [[ -d /sys/fs/cgroup/memory ]] && mkdir "/sys/fs/cgroup/memory/hexloom-test-$$" 2>/dev/null; then
    memory_cgroup=/sys/fs/cgroup/memory/hexloom-test-$$
    memory_limit=memory.limit_in_bytes
  elif grep -qw memory /sys/fs/cgroup/cgroup.controllers 2>/dev/null &&
    mkdir "/sys/fs/cgroup/hexloom-test-$$" 2>/dev/null; then
    memory_cgroup=/sys/fs/cgroup/hexloom-test-$$
    memory_limit=memory.max
  fi
fi
if [[ -n "$memory_cgroup" ]]; then
  in_cgroup() { sh -c 'echo $$ >"$0/cgroup.procs" && exec "$@"' "$memory_cgroup" "$@"; }
  mkdir "$work/mem"
  truncate -s 200000000 "$work/mem/big.img"
  echo $((128 << 20)) >"$memory_cgroup/$memory_limit"
  in_cgroup "$tool" "$work/mem/big.img" >"$work/stdout" 2>&1
  code=$?
  [[ $code == 0 && $(stat -c %s "$work/mem/big.bin") == 612500000 ]] ||
    fail "200 MB through a 128 MiB cgroup: exit $code, $(head -n1 "$work/stdout")"
  rm -f "$work/mem/big.bin"
  # AddressSanitizer's own memory would not fit in the small cgroup.
  if ldd "$tool" | grep -q libasan; then
    skip_part "a cgroup with no room: the tool is built with AddressSanitizer"
  else
    echo $((16 << 20)) >"$memory_cgroup/$memory_limit"
    in_cgroup "$tool" "$work/mem/big.img" >"$work/stdout" 2>"$work/stderr"
    code=$?
    [[ $code == 1 && "$(<"$work/stderr")" == "message: hexloom | 12-Cannot allocate memory" ]] ||
      fail "a 16 MiB cgroup: exit $code, $(cat "$work/stderr")"
    [[ ! -e "$work/mem/big.bin" ]] || fail "a 16 MiB cgroup: a dump was written"
  fi
  rm -rf "$work/mem"
  rmdir "$memory_cgroup"
else
  skip_part "memory known before it is touched: needs root and a memory cgroup"
fi

# A disk too small for the text: its room is taken before anything is
# written, so the error 28 comes at once, the old dump stays and nothing is
# left taking room (root: a small loop-mounted ext4).
if [[ $(id -u) == 0 ]] && command -v mkfs.ext4 >/dev/null && truncate -s 64M "$work/small.img" &&
  mkfs.ext4 -q -F "$work/small.img" >/dev/null 2>&1 && mkdir "$work/small" &&
  timeout 30 mount -o loop "$work/small.img" "$work/small" 2>/dev/null; then
  on_exit 'umount "$work/small" 2>/dev/null'
  truncate -s 40M "$work/small/big.img" # sparse; its text of 122.5 MB cannot fit
  printf 'old dump' >"$work/small/big.bin"
  sync -f "$work/small"
  free_before=$(df -Pk "$work/small" | awk 'NR == 2 {print $4}')
  # What the file system has written in its life: the text's first blocks
  # would show here had they been written before the disk ran out.
  written=/sys/fs/ext4/$(basename "$(findmnt -no SOURCE "$work/small")")/lifetime_write_kbytes
  written_before=$(cat "$written")
  expect "a disk too small" 1 エラーで終了 "$(question "$work/small/big.bin")
message: hexloom | 28-No space left on device" -- --answer yes "$work/small/big.img"
  [[ "$(cat "$work/small/big.bin")" == "old dump" ]] || fail "a disk too small: big.bin changed"
  [[ "$(ls -A "$work/small" | tr '\n' ' ')" == "big.bin big.img lost+found " ]] ||
    fail "a disk too small: $(ls -A "$work/small")"
  sync -f "$work/small"
  free_after=$(df -Pk "$work/small" | awk 'NR == 2 {print $4}')
  [[ "$free_after" == "$free_before" ]] ||
    fail "a disk too small: $free_before KiB free before, $free_after after"
  (($(cat "$written") - written_before < 1024)) ||
    fail "a disk too small: $(($(cat "$written") - written_before)) KiB written before the error"
  umount "$work/small"
else
  skip_part "a disk too small: needs root, mkfs.ext4 and a loop device"
fi

printf 'dash' >"$work/-d.txt"
(cd "$work" && "$tool" -- -d.txt >/dev/null 2>&1) || fail "-- before a name that starts with -"
[[ "$(cat "$work/-d.bin")" == $'64 61 73 68\r' ]] || fail "-d.bin content"

usage="usage: hexloom-convert [--mode 0|1|2] [--answer yes|all|no] [--abort-after N] [--] SOURCE..."
# Each usage error says what was wrong, then the usage line.
while IFS=';' read -r name problem args; do
  read -r -a args <<<"$args"
  expect "$name" 64 - "hexloom-convert: $problem"$'\n'"$usage" "${args[@]}"
done <<'CASES'
bad mode;--mode takes 0|1|2, not "3";-- --mode 3 x
bad answer;--answer takes yes|all|no, not "maybe";-- --answer maybe x
bad count;--abort-after takes a count from 1, not "0";-- --abort-after 0 x
a value missing;--mode needs a value;-- x --mode
unknown option;unknown option --force;-- --force x
no source;no SOURCE given;--
sources in two folders;sources in more than one folder: x and /y;-- x/a /y/b
CASES
version=$("$tool" --version 2>&1)
[[ $? == 0 && "$version" =~ ^hexloom-convert\ [0-9]+\.[0-9]+$ ]] || fail "--version: $version"
help=$("$tool" --help)
[[ $? == 0 ]] || fail "--help exit code"
for word in "$usage" --mode --answer --abort-after --version -- SIGTERM "64  bad arguments" \
  "0   finished" "1   failed" "2   refused" "3   overwrite declined" "4   aborted" \
  "5   the dump took its name"; do
  [[ "$help" == *"$word"* ]] || fail "--help does not mention $word"
done
# For scripts, without the window's libraries.
if ldd "$tool" | grep -q 'libQt6'; then fail "links Qt: $(ldd "$tool" | grep libQt6)"; fi

# One folder spelled two ways is one folder, and a source named twice is
# converted once: one dump, no refusal of its own name.
mkdir -p "$work/one"
printf 'AB' >"$work/one/x.txt"
printf 'CD' >"$work/one/y.txt"
(cd "$work" && "$tool" one/x.txt ./one/../one/y.txt one/x.txt "$work/one/x.txt" \
  >"$work/stdout" 2>"$work/stderr")
code=$?
[[ $code == 0 && ! -s "$work/stderr" && "$(head -n1 "$work/stdout")" == "status: 終了" ]] ||
  fail "two spellings, one source twice: exit $code, $(cat "$work/stdout" "$work/stderr")"
[[ "$(cat "$work/one/x.bin")" == $'41 42\r' && "$(cat "$work/one/y.bin")" == $'43 44\r' ]] ||
  fail "two spellings: the dumps"
# A folder reached through a link is the folder it leads to.
ln -s one "$work/link"
rm "$work/one/"*.bin
expect "a folder and a link to it" 0 終了 "" -- "$work/one/x.txt" "$work/link/y.txt"
[[ -e "$work/one/x.bin" && -e "$work/one/y.bin" ]] || fail "through a link: the dumps"

# A stop signal aborts at the next progress point and leaves the old dump
# and nothing else; a kill leaves the same, since the new text has no name
# until it is complete. A sparse source: long to convert, free to make.
truncate -s 300M "$work/big.img"
printf 'old dump' >"$work/big.bin"
for signal in TERM INT HUP KILL; do
  "$tool" --answer yes "$work/big.img" >"$work/out" 2>/dev/null &
  pid=$!
  # Until the new text's file is open, then a little more.
  writing() { [[ -n "$(find "/proc/$pid/fd" -lname "$work/*(deleted)" 2>/dev/null)" ]]; }
  wait_for 2 writing
  sleep 0.2
  kill -s "$signal" "$pid"
  wait "$pid" 2>/dev/null
  code=$?
  if [[ "$signal" == KILL ]]; then
    [[ "$code" == 137 ]] || fail "SIGKILL: exit $code"
  else
    [[ "$code" == 4 && "$(head -n1 "$work/out")" == "status: ユーザーからの中止" ]] ||
      fail "SIG$signal: exit $code, $(head -n1 "$work/out")"
  fi
  [[ "$(cat "$work/big.bin")" == "old dump" ]] || fail "SIG$signal: big.bin changed"
  stray=$(find "$work" -name '.hexloom-*')
  [[ -z "$stray" ]] || fail "SIG$signal: left $stray"
done

finish hexloom-convert
