#!/bin/sh
# CPU use of a resident zirko with one KISS port while nothing happens: utime + stime from
# /proc/<pid>/stat (and the scheduler's nanosecond figure) over SECONDS seconds (default 60).
# Usage: bench/zirko_idle.sh [path/to/zirko] [seconds] [KISS line]
# The KISS line is a new pty by default; give tcp:HOST:PORT for a KISS TCP port that listens
# (a soundcard modem's), or a device path.
#
# Nearly all of the cost is the wake-ups: each is about 50 us of mostly kernel time. An idle
# driver sleeps across the BIOS ticks and wakes about 2.3 times a second (the look at the pty
# for a new host program); one that has anything under way wakes at every tick, 18.2 a second.
set -eu
zirko=${1:-build/zirko}
seconds=${2:-60}
work=$(mktemp -d /tmp/zirko-idle-XXXXXX)
line=${3:-pty:$work/kiss}
trap 'ZIRKO_RUNTIME_DIR=$work/rt "$zirko" -N -U >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

ZIRKO_RUNTIME_DIR=$work/rt ZIRKO_COM1=$line "$zirko" -N -PKISS1
pid=$(sed -n 's/.*start: pid \([0-9]*\).*/\1/p' "$work/rt/zirko.log" | tail -n 1)
sleep 2  # past the start-up work

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
ns() { awk '{ print $1 }' "/proc/$pid/schedstat"; }
runs() { awk '{ print $3 }' "/proc/$pid/schedstat"; }
t0=$(ticks); n0=$(ns); r0=$(runs); w0=$(date +%s%N)
sleep "$seconds"
t1=$(ticks); n1=$(ns); r1=$(runs); w1=$(date +%s%N)
hz=$(getconf CLK_TCK)
awk -v t="$((t1 - t0))" -v hz="$hz" -v n="$((n1 - n0))" -v w="$((w1 - w0))" -v r="$((r1 - r0))" 'BEGIN {
  printf "idle %.1f s: utime+stime %d ticks (%.3f %% of one core), scheduler %.1f ms (%.4f %%), %.1f wake-ups/s, %.1f us each\n",
         w / 1e9, t, 100 * t / hz / (w / 1e9), n / 1e6, 100 * n / w, r / (w / 1e9), n / 1e3 / (r > 0 ? r : 1)
}'
