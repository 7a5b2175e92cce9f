#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Seeded random input to the real program (meant for its sanitizer build) on
# an X server of its own: clicks and double-clicks weighted to the controls,
# keys, typed letters, wheel turns, drags within the window, files, folders
# and odd addresses dropped onto it as a file manager drops them, a random
# answer to every message box, and now and then the close button or SIGTERM,
# followed by a restart. The program runs as an ordinary user (nobody) in a
# playground of odd files, in a private mount namespace where everything but
# the playground is read-only, so nothing it does can reach other files.
# Fails on
#  - a sanitizer report, a crash, or an end that no close or signal asked for;
#  - a window that does not answer _NET_WM_PING within a second;
#  - a file other than a dump changed, removed or added, or a dump's
#    permission bits changed;
#  - a .bin written that is not the exact dump of its source in one of the
#    three layouts (compared with one made by od);
#  - a hidden .hexloom-* file left after the program ended normally.
# Every action is logged with the seed; the same seed makes the same choices
# as long as the program shows the same boxes at the same moments.
# Usage: monkey_e2e.sh HEXLOOM_BINARY WM_MESSAGES LSAN_SUPPRESSIONS [--seconds S] [--seed N]
#   MONKEY_SEED in the environment picks the seed too; MONKEY_LOG, when set,
#   names a file that gets the log of actions.
# Needs root (for the ordinary user and the namespace), unshare, setpriv,
# Xvfb and xdotool; exits 77 (skipped) without them.
set -euo pipefail
export LANG=C.UTF-8 LC_ALL=C.UTF-8
source "$(dirname "$0")/../support/shell.sh"

if [[ "${1:-}" != --inside ]]; then
  (($# >= 3)) || {
    echo "usage: $0 HEXLOOM_BINARY WM_MESSAGES LSAN_SUPPRESSIONS [--seconds S] [--seed N]" >&2
    exit 64
  }
  [[ $(id -u) == 0 ]] || skip "needs root, to run the program as nobody in a private mount namespace"
  for tool in unshare setpriv mount Xvfb xdotool xprop od perl; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
  getent passwd nobody >/dev/null || skip "there is no user nobody"
  unshare --mount --propagation private true 2>/dev/null || skip "cannot make a private mount namespace here"

  work=$(mktemp -d -t hexloom-monkey-XXXXXX)
  chmod 755 "$work"
  xvfb_pid=
  cleanup() {
    if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
  }
  on_exit cleanup
  # The program and what it reads, where nobody can read them.
  mkdir "$work/bin"
  install -m 755 "$1" "$work/bin/hexloom"
  install -m 644 "$3" "$work/bin/lsan.supp"
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
  done
  [[ -s "$work/display" ]] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  status=0
  unshare --mount --propagation private -- "$(realpath "$0")" --inside "$work" "$(realpath "$2")" \
    "${@:4}" || status=$?
  if [[ -n "${MONKEY_LOG:-}" ]]; then cp "$work/log/actions.log" "$MONKEY_LOG" || true; fi
  exit "$status"
fi

# --- Inside the private mount namespace, as root. -------------------------
work=$2
helper=$3
shift 3
seconds=60
seed=${MONKEY_SEED:-}
while (($#)); do
  case $1 in
    --seconds) seconds=$2 ;;
    --seed) seed=$2 ;;
    *) echo "unknown argument: $1" >&2; exit 64 ;;
  esac
  shift 2
done
# A seed in 1..2^31-2, the generator's range.
[[ -n "$seed" ]] || seed=$(($(od -An -N4 -tu4 /dev/urandom) % 2147483646 + 1))
((seed >= 1 && seed <= 2147483646)) || { echo "the seed must lie in 1..2147483646" >&2; exit 64; }

program=$work/bin/hexloom
pg=$work/playground
logs=$work/log
mkdir -p "$pg" "$logs"
log_file=$logs/actions.log
uid=$(id -u nobody)
gid=$(id -g nobody)
readonly TITLE='バイナリダンプソフト Hexloom'

pid=
actions=0
boxes=0
popups=0
session=0
stop_sent=
terminating=
close_ignored_after=
program_log=
declare -A seen_boxes=()

log() { printf 'seed %d #%d run %d: %s\n' "$seed" "$actions" "$session" "$*" >>"$log_file"; }

# A failure ends the run, with what it takes to replay it.
fail_with_replay() {
  {
    echo "FAIL: $*"
    echo "Replay with --seed $seed --seconds $seconds (MONKEY_SEED=$seed for ctest). The last actions:"
    tail -n 40 "$log_file" 2>/dev/null
    if [[ -n "$program_log" && -s "$program_log" ]]; then
      echo "The program's output (run $session):"
      tail -n 80 "$program_log"
    fi
  } >&2
  exit 1
}
on_exit 'trap - ERR; if [[ -n "$pid" ]]; then kill -KILL "$pid" 2>/dev/null || true; fi'
set -o errtrace
trap 'fail_with_replay "this script failed at line $LINENO"' ERR

# A generator of our own (MINSTD), the same in every shell: rand N sets r to
# a number in [0, N).
rng=$seed
r=0
rand() {
  rng=$((rng * 48271 % 2147483647))
  r=$((rng % $1))
}
# choose W0 W1...: sets r to an index, each with its weight's share.
choose() {
  local total=0 weight pick
  for weight; do total=$((total + weight)); done
  rand "$total"
  pick=$r
  r=0
  for weight; do
    ((pick < weight)) && return 0
    pick=$((pick - weight))
    r=$((r + 1))
  done
}

# --- The playground. -------------------------------------------------------
make_socket() {
  perl -MSocket -e 'socket(my $s, AF_UNIX, SOCK_STREAM, 0) or die "$!\n";
    bind($s, pack_sockaddr_un($ARGV[0])) or die "$!\n"' "$1"
}

make_playground() {
  cd "$pg"
  # Sizes around the layouts' lines and the progress step, and a few MiB.
  : >empty.dat
  printf 'A' >one.dat
  for size in 9 10 11 15 16 17 99999 100000 100001 300000; do
    head -c "$size" /dev/urandom >"bytes-$size.dat"
  done
  head -c $((3 << 20)) /dev/urandom >large.dat
  printf 'plain text\n' >text.txt
  printf 'no extension' >noext
  printf 'trailing dot' >'trailing.'
  printf 'dots' >a.b.c.dat
  printf 'space' >'with space.dat'
  printf '日本語' >'日本語.txt'
  printf 'latin-1' >$'caf\xe9.dat'
  printf 'not UTF-8' >$'bad-\xff\xfe.dat'
  printf 'newline' >$'new\nline.dat'
  printf 'dash' >-dash.dat
  printf 'refused' >UPPER.BIN
  printf 'refused' >plain.bin
  local long
  long=$(printf 'l%.0s' {1..250})
  printf 'x' >"$long.d"     # its dump's name is 254 bytes long
  printf 'x' >"${long}xx.d" # its dump's name would be 256: too long

  # Sources whose dump is there already, or something else in its place.
  printf 'A' >old.dat
  printf 'stale dump' >old.bin
  printf 'AB' >fresh.dat
  printf '41 42\r\n' >fresh.bin
  printf 'AB' >readonly-dump.dat
  printf 'x' >readonly-dump.bin
  chmod 444 readonly-dump.bin
  printf 'AB' >root-dump.dat
  printf 'x' >root-dump.bin
  printf 'AB' >dir-dump.dat
  mkdir dir-dump.bin
  printf 'AB' >fifo-dump.dat
  mkfifo fifo-dump.bin
  printf 'AB' >socket-dump.dat
  make_socket socket-dump.bin
  printf 'AB' >device-dump.dat
  mknod device-dump.bin c 1 3
  printf 'AB' >dangling-dump.dat
  ln -s nowhere dangling-dump.bin
  printf 'AB' >looping-dump.dat
  ln -s looping-dump.bin looping-dump.bin
  printf 'AB' >dir-link-dump.dat
  ln -s sub dir-link-dump.bin
  printf 'AB' >linked-dump.dat
  printf 'old' >link-target.bin
  ln -s link-target.bin linked-dump.bin
  printf 'AB' >hard.dat
  ln hard.dat hard.bin
  printf 'AB' >self.dat
  ln -s self.dat self.bin
  printf 'AB' >own.bin
  ln -s own.bin own
  printf 'keep' >keep.txt
  printf 'AB' >shared.dat
  ln keep.txt shared.bin

  # Links of every kind, and files that are not ordinary.
  ln -s one.dat link-to-file.dat
  ln -s "$pg/one.dat" absolute-link.dat
  ln -s sub link-to-dir
  ln -s nowhere dangling.dat
  ln -s loop-b loop-a
  ln -s loop-a loop-b
  ln -s self-loop self-loop
  ln -s .. up
  ln -s / to-root
  ln -s fifo.dat link-to-fifo.dat
  ln -s /dev/zero link-to-zero.dat
  ln -s /etc/hostname outside.txt
  ln -s /proc/self/status proc-status.txt
  mkfifo fifo.dat
  make_socket socket.dat
  mknod zero.dat c 1 5

  # Unreadable files and folders, and folders the user may not write.
  printf 'secret' >secret.dat
  chmod 000 secret.dat
  printf 'root' >root-only.dat
  mkdir locked no-search no-read read-only root-owned sticky
  printf 'AB' >locked/inside.dat
  printf 'AB' >no-search/inside.dat
  printf 'AB' >no-read/inside.dat
  printf 'AB' >read-only/inside.dat
  printf 'AB' >root-owned/inside.dat
  # Links planted by another user in a sticky world-writable folder.
  printf 'planted' >planted-target.txt
  printf 'victim' >sticky/victim.dat
  ln -s ../planted-target.txt sticky/victim.bin
  ln -s ../one.dat sticky/planted.dat

  # Folders: nested, oddly named, one with thousands of entries, one of
  # sources with their dumps.
  mkdir -p sub/deeper/deepest 'dir with space' $'bad-\xff-dir' "deep/$(printf 'level%d/' {1..30})"
  printf 'AB' >sub/in-sub.dat
  printf 'AB' >sub/deeper/in-deeper.txt
  printf 'AB' >$'bad-\xff-dir/inside.dat'
  mkdir many dumps
  local k
  for k in $(seq -w 3000); do printf '%s' "$k" >"many/f$k.dat"; done
  (cd many && mkdir d{001..300})
  for k in $(seq 40); do
    head -c $((k * 997)) /dev/urandom >"dumps/s$k.dat"
    printf 'stale %d' "$k" >"dumps/s$k.bin"
  done

  cd /
  chown -R -h "$uid:$gid" "$pg"
  chown root:root "$pg/root-dump.bin" "$pg/root-only.dat" "$pg/sticky"
  chmod 600 "$pg/root-only.dat"
  chown -R root:root "$pg/root-owned"
  chmod 1777 "$pg/sticky"
  chown -h 1:1 "$pg/sticky/victim.bin" "$pg/sticky/planted.dat"
  chmod 000 "$pg/locked"
  chmod 644 "$pg/no-search"
  chmod 311 "$pg/no-read"
  chmod 555 "$pg/read-only"
}

# --- What is on disk. -------------------------------------------------------
# read_tree KINDS SUMS: fills the two arrays with each entry's type, mode,
# owner and link target, and each regular file's checksum, by name.
read_tree() {
  local -n kinds=$1 sums=$2
  local record name line
  while IFS= read -r -d '' record && IFS= read -r -d '' name; do
    kinds[$name]=$record
  done < <(find "$pg" -mindepth 1 -printf '%y %m %U %G %l\0%P\0')
  while IFS= read -r -d '' line; do
    sums[${line:68}]=${line:0:64}
  done < <(cd "$pg" && find . -type f -print0 | xargs -0 -r sha256sum -z)
}

# reference_dump SOURCE LAYOUT: the dump, written by od.
reference_dump() {
  local width
  case $2 in
    0) width=$(stat -L -c %s "$1") ;;
    1) width=10 ;;
    2) width=16 ;;
  esac
  od_dump "$1" "$width"
}

# is_dump_of DUMP SOURCE: DUMP is SOURCE's dump in one of the layouts.
is_dump_of() {
  local layout
  [[ -f "$2" && -s "$2" ]] || return 1
  for layout in 0 1 2; do
    cmp -s "$1" <(reference_dump "$2" "$layout") && return 0
  done
  return 1
}

# is_dump_named DUMP NAME: DUMP is the dump of a source whose dump's name is
# NAME: "stem.bin" for a source "stem" or "stem.ext" in NAME's folder.
is_dump_named() {
  local dump=$1 dir=${2%/*} base=${2##*/} stem candidate
  stem=${base%.bin}
  for candidate in "$dir/$stem" "$dir/$stem".*; do
    base=${candidate##*/}
    [[ "$base" == .* || "${base,,}" == *.bin ]] && continue
    [[ "$base" == "$stem" || "${base%.*}" == "$stem" ]] || continue
    is_dump_of "$dump" "$candidate" && return 0
  done
  return 1
}

# check_dump NAME: the .bin NAME (relative) is the dump of a source whose
# dump's name leads to it: beside it, or through a link.
check_dump() {
  local dump=$pg/$1 link
  is_dump_named "$dump" "$dump" && return 0
  while IFS= read -r -d '' link; do
    [[ "$(realpath -m -- "$link")" == "$(realpath -m -- "$dump")" ]] || continue
    is_dump_named "$dump" "$link" && return 0
  done < <(find "$pg" -type l -name '*.bin' -print0)
  return 1
}

declare -A before_kind=() before_sum=()
check_tree() {
  local -A after_kind=() after_sum=()
  local name was now
  read_tree after_kind after_sum
  dumps_written=0
  for name in "${!before_kind[@]}"; do
    was=${before_kind[$name]}
    now=${after_kind[$name]-}
    [[ -n "$now" ]] || fail_with_replay "$(printf '%q' "$name") was removed"
    if [[ "$name" == *.bin && "$was" == f* ]]; then
      # A dump: replaced whole, with its permission bits kept.
      [[ "${now%% *}" == f && "$(cut -d' ' -f2 <<<"$now")" == "$(cut -d' ' -f2 <<<"$was")" ]] ||
        fail_with_replay "the dump $(printf '%q' "$name") became '$now' (was '$was')"
    else
      [[ "$now" == "$was" ]] || fail_with_replay "$(printf '%q' "$name") changed: '$was' became '$now'"
      [[ "${after_sum[$name]-}" == "${before_sum[$name]-}" ]] ||
        fail_with_replay "the content of $(printf '%q' "$name") changed"
    fi
  done
  for name in "${!after_kind[@]}"; do
    now=${after_kind[$name]}
    if [[ -z "${before_kind[$name]-}" ]]; then
      [[ "$name" == *.bin && "$now" == f* ]] || fail_with_replay "$(printf '%q' "$name") ('$now') appeared"
    fi
    if [[ "$name" == *.bin && "$now" == f* && "${after_sum[$name]-}" != "${before_sum[$name]-}" ]]; then
      check_dump "$name" || fail_with_replay "$(printf '%q' "$name") is not the dump of its source"
      dumps_written=$((dumps_written + 1))
    fi
  done
}

# --- The program. -----------------------------------------------------------
alive() {
  local state
  [[ -n "$pid" ]] && read -r _ _ state _ 2>/dev/null <"/proc/$pid/stat" && [[ "$state" != Z ]]
}

start_program() {
  session=$((session + 1))
  program_log=$logs/program-$session.log
  (cd "$pg" && exec setpriv --reuid="$uid" --regid="$gid" --clear-groups \
    env -i DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb HOME=/nonexistent \
    LSAN_OPTIONS="suppressions=$work/bin/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=print_stacktrace=1 "$program") >"$program_log" 2>&1 &
  pid=$!
  log "started, process $pid"
  window=
  for _ in $(seq 300); do
    alive || program_ended
    window=$(xdotool search --all --onlyvisible --pid "$pid" --name "^$TITLE\$" 2>/dev/null |
      head -n1 || true)
    [[ -n "$window" ]] && return 0
    sleep 0.1
  done
  fail_with_replay "the window did not appear in 30 seconds"
}

# After the program has ended: it must have been asked to, and have ended
# cleanly, with no report and nothing hidden left behind.
program_ended() {
  local status=0 hidden
  wait "$pid" || status=$?
  log "ended with status $status"
  grep -qE 'Sanitizer|runtime error:' "$program_log" && fail_with_replay "a sanitizer report"
  ((status == 0)) || fail_with_replay "the program ended with status $status"
  [[ -n "$stop_sent" ]] || fail_with_replay "the program ended though nothing asked it to"
  hidden=$(find "$pg" -name '.hexloom-*' -print -quit)
  [[ -z "$hidden" ]] || fail_with_replay "a hidden file was left behind: $(printf '%q' "$hidden")"
  pid=
  window=
  stop_sent=
  terminating=
  close_ignored_after=
}

ping_window() {
  local out status=0
  out=$("$helper" ping "$window" 1000 2>&1) || status=$?
  case $status in
    0 | 3) ;;  # answered, or gone with the program
    1) if alive; then fail_with_replay "the window did not answer _NET_WM_PING within a second"; fi ;;
    *) fail_with_replay "wm_messages: $out" ;;
  esac
}

# The program's other windows: message boxes, and the drive list's list.
other_windows() {
  xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$window" || true
}

# --- Actions. ---------------------------------------------------------------
# Where the controls lie in the window (pixels at 96 DPI); only the weights
# of the random points depend on it.
declare -A area=(
  [File1]="8 8 209 198" [Dir1]="224 8 209 174" [Drive1]="224 184 209 20"
  [Command1]="176 248 121 33" [Command2]="312 248 113 33" [Label1]="176 216 249 17"
  [Option0]="16 216 145 17" [Option1]="16 240 145 17" [Option2]="16 264 145 17"
  [window]="0 0 442 293")
x=0
y=0
# point AREA: a random point of it in x, y.
point() {
  local left top width height
  read -r left top width height <<<"${area[$1]}"
  rand "$width"
  x=$((left + r))
  rand "$height"
  y=$((top + r))
}
# pick_area W_File1 W_Dir1 W_Drive1 W_Command1 W_Command2 W_Label1 W_Options W_window
picked=
pick_area() {
  local names=(File1 Dir1 Drive1 Command1 Command2 Label1 Option window)
  choose "$@"
  picked=${names[r]}
  if [[ "$picked" == Option ]]; then
    rand 3
    picked=Option$r
  fi
  point "$picked"
}

xdo() { xdotool "$@" >/dev/null 2>&1 || true; }

readonly KEYS=(Tab shift+Tab Return KP_Enter space Escape Up Down Left Right Home End Prior Next
  BackSpace Delete Insert F1 F2 F4 F10 alt+F4 ctrl+a ctrl+c ctrl+v ctrl+z alt+y alt+n Menu
  shift+Down ctrl+Down ctrl+space ctrl+Return alt+Down alt+Up shift+End y n)
readonly LETTERS=abcdefghijklmnopqrstuvwxyz0123456789._-
DROPS=()  # what a drop may carry: the playground's entries and odd addresses

act() {
  local delay text count k
  choose 290 200 220 60 40 40 60 10 20 30 8 8
  case $r in
    0)
      pick_area 30 30 10 10 4 2 10 4
      log "click $picked ($x,$y)"
      xdo mousemove --window "$window" "$x" "$y" mousedown 1 mouseup 1
      ;;
    1)
      pick_area 40 45 4 5 1 1 2 2
      rand 170
      delay=$((30 + r))
      log "double-click $picked ($x,$y), ${delay} ms apart"
      xdo mousemove --window "$window" "$x" "$y" click --repeat 2 --delay "$delay" 1
      ;;
    2)
      rand ${#KEYS[@]}
      log "key ${KEYS[r]}"
      xdo key "${KEYS[r]}"
      ;;
    3)
      rand 4
      count=$((r + 1))
      text=
      for ((k = 0; k < count; k++)); do
        rand ${#LETTERS}
        text+=${LETTERS:r:1}
      done
      log "type '$text'"
      xdo type --delay 40 -- "$text"
      ;;
    4)
      pick_area 45 45 10 0 0 0 0 0
      rand 2
      log "wheel $((r == 0 ? 4 : 5)) over $picked ($x,$y)"
      xdo mousemove --window "$window" "$x" "$y" click --repeat 3 --delay 20 $((r == 0 ? 4 : 5))
      ;;
    5)
      pick_area 35 35 5 10 5 2 5 3
      local from="$picked ($x,$y)" from_x=$x from_y=$y
      pick_area 30 30 10 10 5 2 8 5
      log "drag from $from to $picked ($x,$y)"
      xdo mousemove --window "$window" "$from_x" "$from_y" mousedown 1 sleep 0.1 \
        mousemove --window "$window" $(((from_x + x) / 2)) $(((from_y + y) / 2)) sleep 0.1 \
        mousemove --window "$window" "$x" "$y" sleep 0.1 mouseup 1
      ;;
    6)
      point window
      rand 6
      count=$((r == 0 ? 2 : 1))
      local items=()
      for ((k = 0; k < count; k++)); do
        rand ${#DROPS[@]}
        items+=("${DROPS[r]}")
      done
      log "drop at ($x,$y): $(printf '%q ' "${items[@]}")"
      "$helper" drop "$window" "$x" "$y" "${items[@]}" >>"$log_file" 2>&1 || true
      ;;
    7)
      pick_area 30 30 10 10 5 5 5 5
      log "right click $picked ($x,$y)"
      xdo mousemove --window "$window" "$x" "$y" mousedown 3 mouseup 3
      ;;
    8)
      log "focus the window"
      xdo windowfocus "$window"
      ;;
    9)
      rand 1500
      log "pause $((r + 200)) ms"
      sleep "$(printf '%d.%03d' $(((r + 200) / 1000)) $(((r + 200) % 1000)))"
      ;;
    10)
      log "close button"
      stop_sent=1
      close_ignored_after=$((SECONDS + 10))
      "$helper" close "$window" >/dev/null 2>&1 || true
      ;;
    11)
      log "SIGTERM"
      stop_sent=1
      terminating=$((SECONDS + 30))
      kill -TERM "$pid" 2>/dev/null || true
      ;;
  esac
}

# answer BOX [only]: a random answer to a message box or the drive list's
# open list, or (unless "only") none this turn and an action instead.
answer() {
  local box=$1 width height clicks
  if [[ -z "${seen_boxes[$box]-}" ]]; then
    seen_boxes[$box]=1
    # A message box is a dialog; the drive list's list is a popup.
    if xprop -id "$box" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG; then
      boxes=$((boxes + 1))
      log "box $box: $(xdotool getwindowname "$box" 2>/dev/null | tr '\r\n' '  ' || true)"
    else
      popups=$((popups + 1))
      log "popup $box"
    fi
  fi
  choose 25 12 10 8 8 6 12 4 6 $([[ "${2:-}" == only ]] && echo 0 || echo 9)
  case $r in
    0) log "answer Return" && xdo windowfocus "$box" key Return ;;
    1) log "answer Escape" && xdo windowfocus "$box" key Escape ;;
    2) log "answer space" && xdo windowfocus "$box" key space ;;
    3) log "answer y" && xdo windowfocus "$box" key y ;;
    4) log "answer n" && xdo windowfocus "$box" key n ;;
    5) log "answer Tab space" && xdo windowfocus "$box" key Tab space ;;
    6 | 7)
      eval "$(xdotool getwindowgeometry --shell "$box" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')" || true
      width=${WIDTH:-100}
      height=${HEIGHT:-50}
      rand "$width"
      x=$r
      rand "$height"
      y=$r
      rand 2
      clicks=$((r + 1))
      log "answer with $clicks click(s) at ($x,$y)"
      xdo mousemove --window "$box" "$x" "$y" click --repeat "$clicks" --delay 60 1
      ;;
    8) log "answer with the box's close button" && { "$helper" close "$box" >/dev/null 2>&1 || true; } ;;
    9) act ;;
  esac
}

# --- The run. ----------------------------------------------------------------
# The reference dump itself checked against one written out.
printf '\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13' \
  >"$logs/sample"
[[ "$(reference_dump "$logs/sample" 2)" == $'00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n10 11 12 13\r' &&
  "$(reference_dump "$logs/sample" 1)" == $'00 01 02 03 04 05 06 07 08 09\r\n0A 0B 0C 0D 0E 0F 10 11 12 13\r' &&
  "$(reference_dump "$logs/sample" 0)" == $'00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13\r' ]] ||
  fail_with_replay "od does not write the dump as expected"

make_playground
read_tree before_kind before_sum
mapfile -d '' -t DROPS < <(find "$pg" -maxdepth 2 ! -path "$pg/many/*" -print0)
DROPS+=(/ /etc/hostname "$pg/nowhere.dat" https://example.org/data.dat file:one.dat file:
  "ftp://example.org/one.dat")

# Everything read-only in this namespace, then the playground and the logs
# writable again.
while read -r _ _ _ _ mount_point _; do
  mount -o remount,bind,ro "$(printf '%b' "$mount_point")" 2>/dev/null || true
done </proc/self/mountinfo
for writable in "$pg" "$logs"; do
  mount --bind "$writable" "$writable"
  mount -o remount,bind,rw "$writable"
done
for probe in "$work/probe" "$(dirname "$work")/hexloom-monkey-probe-$$"; do
  if touch "$probe" 2>/dev/null; then
    rm -f "$probe"
    fail_with_replay "$(dirname "$probe") is still writable: the playground is not sealed"
  fi
done

log "start: $seconds seconds"
started=$SECONDS
end=$((started + seconds))
while ((SECONDS < end)); do
  if [[ -z "$pid" ]]; then
    start_program
    continue
  fi
  if ! alive; then
    program_ended
    continue
  fi
  if [[ -n "$terminating" ]]; then
    ((SECONDS < terminating)) || fail_with_replay "SIGTERM did not end the program in 30 seconds"
    for box in $(other_windows); do answer "$box" only; done
    sleep 0.2
    continue
  fi
  # A close that a modal box held back leaves the window up: it answers again.
  if [[ -n "$close_ignored_after" ]] && ((SECONDS > close_ignored_after)) &&
    xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qx "$window"; then
    log "the close was held back; the window is still up"
    stop_sent=
    close_ignored_after=
  fi
  [[ -n "$stop_sent" ]] || ping_window
  actions=$((actions + 1))
  mapfile -t shown < <(other_windows)
  if ((${#shown[@]})); then
    answer "${shown[0]}"
  else
    act
  fi
  rand 150
  sleep "0.$(printf '%03d' "$r")"
done

# The end: SIGTERM, then the checks of the whole playground.
minutes=$(awk -v s="$((SECONDS - started))" 'BEGIN { printf "%.1f", s / 60 }')
if [[ -n "$pid" ]] && alive; then
  log "SIGTERM to end the run"
  stop_sent=1
  kill -TERM "$pid"
  terminating=$((SECONDS + 30))
  while alive; do
    ((SECONDS < terminating)) || fail_with_replay "SIGTERM did not end the program in 30 seconds"
    for box in $(other_windows); do answer "$box" only; done
    sleep 0.2
  done
fi
[[ -n "$pid" ]] && program_ended
check_tree
[[ ! -e "$pg/sticky/planted.bin" ]] || fail_with_replay "a link planted in a sticky folder was followed"
log "end: $actions actions, $boxes boxes, $popups popups, $((session - 1)) restarts," \
  "$dumps_written dumps written"
echo "PASS: seed $seed, $minutes minutes, $actions actions, $boxes message boxes and $popups" \
  "popups, $((session - 1)) restarts after a close or SIGTERM, $dumps_written dumps written and" \
  "checked"
