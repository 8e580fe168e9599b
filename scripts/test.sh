#!/usr/bin/env bash
# Builds and runs every test: the unit and end-to-end tests, the same again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib.sh
. scripts/lib.sh
install_packages
jobs=$(nproc)

echo "== tests"
build_tree build -DSTATION_TESTS=ON -DSTATION_SANITIZE=OFF -DSTATION_FUZZ=OFF
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
build_tree build-san -DSTATION_TESTS=ON -DSTATION_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san --output-on-failure --no-tests=error -j "$jobs"

echo "== fuzz targets"
build_tree build-fuzz -DSTATION_FUZZ=ON -DSTATION_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++
fuzz_seconds=${FUZZ_SECONDS:-20}
while read -r target; do
  [ -n "$target" ] || continue
  corpus=$(mktemp -d)
  seeds=""
  [ -d "fuzz/corpus/$target" ] && seeds="fuzz/corpus/$target"
  echo "-- $target (${fuzz_seconds}s)"
  (cd "$corpus" && "$OLDPWD/build-fuzz/$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 \
    -print_final_stats=0 "$corpus" ${seeds:+"$OLDPWD/$seeds"} >"$corpus/log" 2>&1) || {
    tail -n 60 "$corpus/log"; echo "fuzz target $target failed"; exit 1; }
  tail -n 1 "$corpus/log"
  rm -rf "$corpus"
done < build-fuzz/fuzz_targets.txt
echo "all tests passed"
