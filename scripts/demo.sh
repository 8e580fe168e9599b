#!/usr/bin/env bash
# A short demonstration of both programs on the bundled sample data. Argument: the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=demo-out
rm -rf "$out"
mkdir -p "$out"
if [ -f examples/capture.txt ] && [ -f examples/VEX.CFG ]; then
  echo "== vex: list the sample capture"
  (cd "$out" && cp ../examples/VEX.CFG ../examples/capture.txt . && "../$build/vex" capture.txt -l '*' -y </dev/null | cat)
  echo "== vex: extract every entry of the sample capture into $out"
  (cd "$out" && "../$build/vex" capture.txt -x '*' -y </dev/null | cat)
  ls -R "$out"
fi
if [ -x "$build/zirko" ]; then
  echo "== zirko: usage"
  "$build/zirko" -H
fi
