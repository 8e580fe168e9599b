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
fi
