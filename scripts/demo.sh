#!/usr/bin/env bash
# A short demonstration of both programs on the bundled sample data. Argument: the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=demo-out
rm -rf "$out"
mkdir -p "$out"
if [ -f examples/capture.txt ] && [ -f examples/VEX.CFG ]; then
  # A fresh directory with the sample configuration, the capture and the three directories the
  # configuration names for general mail, personal mail and code files.
  cp examples/VEX.CFG examples/capture.txt "$out/"
  mkdir -p "$out/gen" "$out/own" "$out/code"
  echo "== vex: list the sample capture"
  (cd "$out" && "../$build/vex" capture.txt -l '*' </dev/null | cat)
  echo "== vex: extract every entry of the sample capture into $out"
  (cd "$out" && "../$build/vex" capture.txt -x '*' -y </dev/null | cat)
  echo "== vex: what landed where"
  for dir in gen own code; do
    echo "-- $out/$dir/"
    (cd "$out/$dir" && ls -l | tail -n +2)
  done
  echo "-- $out/code/vex_code.log"
  cat "$out/code/vex_code.log"
  echo "== vex: kill the excess data between the entries (kept text in $out/kept.txt)"
  (cd "$out" && "../$build/vex" capture.txt -k '*' -o kept.txt </dev/null | cat)
  wc -c "$out/capture.txt" "$out/kept.txt" "$out/KILL.VEX"
fi
if [ -x "$build/zirko" ]; then
  echo "== zirko: usage"
  "$build/zirko" -H
  # A driver of its own in a private runtime directory, with a KISS TNC on a pty.
  zdir=$(mktemp -d)
  export ZIRKO_RUNTIME_DIR="$zdir/rt" ZIRKO_COM1="pty:$zdir/kiss-tnc"
  trap '"$build/zirko" -N -U >/dev/null 2>&1 || true; rm -rf "$zdir"' EXIT
  printf 'I QX1ABC\nY 4 ; four incoming connections at most\n' > "$zdir/ZIRKO.INI"
  echo "== zirko: install with a KISS port and an init file"
  "$build/zirko" -PKISS1 -B19200 "-F$zdir/ZIRKO.INI"
  echo "== zirko: one command in terminal mode"
  printf '\033I\r' | "$build/zirko" -N -T
  echo "== zirko: unload"
  "$build/zirko" -U
  echo
fi
