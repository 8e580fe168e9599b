#!/bin/bash
# LinFBB (the real xfbbd, in DED host mode) on zirko's pty, side by side with the pty paced at
# the speed LinFBB sets (9600 Bd) and unpaced (ZIRKO_PTY_PACING=0):
#  1. idle: zirko with one KISS port, nobody connected; CPU of xfbbd and zirko by the
#     scheduler's run time (/proc/PID/task/*/schedstat) over SECONDS seconds;
#  2. a session over the air: a second zirko as the user station on a shared air: channel
#     (modem ports, 1200 Bd) connects to the BBS, lists the messages and quits; the seconds
#     from the connect command to the disconnect.
# Each runs three ways: unpaced, paced, and paced with xfbbd's timer slack set to 5 ms.
# ONLY=idle or ONLY=session runs one part.
# Needs root (start_bbs.sh runs xfbbd in a network namespace of its own) and Debian's fbb.
# Usage: bench/zirko_pty_linfbb.sh [path/to/zirko] [seconds]
set -euo pipefail
zirko=$(realpath "${1:-build/zirko}")
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
shared=$here/../../shared/linfbb
[ -d "$shared" ] || shared=$here/../shared/linfbb
[ "$(id -u)" = 0 ] || { echo "needs root (LinFBB runs in a network namespace)" >&2; exit 2; }
[ -x /usr/sbin/xfbbd ] || { echo "needs /usr/sbin/xfbbd (Debian package fbb)" >&2; exit 2; }

work=$(mktemp -d /tmp/zpl-XXXXXX)
cleanup() {
  for d in "$work"/*/bbs; do [ -d "$d" ] && STOP_TIMEOUT=10 "$shared/stop_bbs.sh" "$d" >/dev/null 2>&1 || true; done
  for r in "$work"/*/rt "$work"/*/user; do [ -d "$r" ] && ZIRKO_RUNTIME_DIR=$r "$zirko" -N -U >/dev/null 2>&1 || true; done
  rm -rf "$work"
}
trap cleanup EXIT

run_ns() { # total run time in ns of every thread of pid $1
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'
}
driver_pid() { sed -n 's/.*start: pid \([0-9]*\).*/\1/p' "$1/zirko.log" | tail -n 1; }

# Waits until LinFBB polls: zirko's run time grows by more than 2 ms in a second (unpaced),
# or 30 s have passed (paced polling costs less than that).
wait_polling() {
  local z=$1 i a b
  for i in $(seq 1 30); do
    a=$(run_ns "$z"); sleep 1; b=$(run_ns "$z")
    if [ $((b - a)) -gt 2000000 ] && [ "$i" -gt 8 ]; then return 0; fi
  done
  return 0
}

idle() { # $1 = paced | unpaced | slack (paced, and xfbbd with a timer slack of 5 ms)
  local w=$work/idle-$1 pacing=1
  [ "$1" = unpaced ] && pacing=0
  mkdir -p "$w"
  ZIRKO_RUNTIME_DIR=$w/rt ZIRKO_PTY=$w/tnc ZIRKO_PTY_PACING=$pacing ZIRKO_COM1=pty:$w/kiss \
    "$zirko" -N -PKISS1
  local z f
  z=$(driver_pid "$w/rt")
  f=$("$shared/start_bbs.sh" "$w/tnc" "$w/bbs" 2>/dev/null | tail -n 1)
  # LinFBB 7.0.11 waits for every reply in a loop that sleeps 1 us: its timer slack (50 us by
  # default, inherited from whoever starts it) sets how often that loop turns.
  [ "$1" = slack ] && echo 5000000 > "/proc/$f/timerslack_ns"
  sleep 12  # LinFBB's terminal-mode strings, 2 s of silence, its init sequence
  wait_polling "$z"
  local z0 f0 t0 z1 f1 t1
  z0=$(run_ns "$z"); f0=$(run_ns "$f"); t0=$(date +%s%N)
  sleep "$seconds"
  z1=$(run_ns "$z"); f1=$(run_ns "$f"); t1=$(date +%s%N)
  awk -v m="$1" -v z=$((z1 - z0)) -v f=$((f1 - f0)) -v t=$((t1 - t0)) 'BEGIN {
    printf "idle, %-8s %.0f s: xfbbd %6.2f %% of a core, zirko %6.2f %%, together %6.2f %%\n",
           m, t / 1e9, 100 * f / t, 100 * z / t, 100 * (f + z) / t }'
  STOP_TIMEOUT=10 "$shared/stop_bbs.sh" "$w/bbs" >/dev/null 2>&1 || true
  ZIRKO_RUNTIME_DIR=$w/rt "$zirko" -N -U >/dev/null 2>&1 || true
}

session() { # $1 = paced | unpaced | slack
  local w=$work/air-$1 pacing=1
  [ "$1" = unpaced ] && pacing=0
  mkdir -p "$w"
  ZIRKO_RUNTIME_DIR=$w/rt ZIRKO_PTY=$w/tnc ZIRKO_PTY_PACING=$pacing ZIRKO_COM1=air:$w/air \
    "$zirko" -N -PCOM1 -B1200
  ZIRKO_RUNTIME_DIR=$w/user ZIRKO_PTY=$w/user-tnc ZIRKO_COM1=air:$w/air \
    "$zirko" -N -PCOM1 -B1200
  local f
  f=$("$shared/start_bbs.sh" "$w/tnc" "$w/bbs" 2>/dev/null | tail -n 1)
  [ "$1" = slack ] && echo 5000000 > "/proc/$f/timerslack_ns"
  sleep 12
  wait_polling "$(driver_pid "$w/rt")"
  python3 - "$w/user-tnc" "$1" <<'PY'
import os, select, sys, termios, time, tty
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
tty.setraw(fd)
attrs = termios.tcgetattr(fd)
attrs[4] = attrs[5] = termios.B4000000   # the user's side: as fast as it goes
termios.tcsetattr(fd, termios.TCSANOW, attrs)
seen = b""
def until(text, limit=120):
    global seen
    end = time.monotonic() + limit
    while text not in seen:
        left = end - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise SystemExit("timed out waiting for %r; got %r" % (text, seen[-200:]))
        seen += os.read(fd, 4096)
def type_line(line):
    os.write(fd, line.encode() + b"\r")
type_line("\x1bI QX2ZZZ")
until(b"I QX2ZZZ")
type_line("\x1bS 1")
until(b"CHANNEL NOT CONNECTED")
start = time.monotonic()
type_line("\x1bC QX3BBS")
until(b"CONNECTED to QX3BBS")
until(b"(H for help) >")
seen = b""
type_line("L")
until(b"(H for help) >")
seen = b""
type_line("B")
until(b"DISCONNECTED fm QX3BBS")
print("session over the air, %-8s: connect, list, quit in %.1f s" % (sys.argv[2], time.monotonic() - start))
PY
  STOP_TIMEOUT=10 "$shared/stop_bbs.sh" "$w/bbs" >/dev/null 2>&1 || true
  ZIRKO_RUNTIME_DIR=$w/rt "$zirko" -N -U >/dev/null 2>&1 || true
  ZIRKO_RUNTIME_DIR=$w/user "$zirko" -N -U >/dev/null 2>&1 || true
}

for mode in unpaced paced slack; do [ "${ONLY:-}" = session ] || idle $mode; done
for mode in unpaced paced slack; do [ "${ONLY:-}" = idle ] || session $mode; done
