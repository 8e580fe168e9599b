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
echo "== package"
build_tree build-pkg -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release -DSTATION_TESTS=OFF \
  -DSTATION_SANITIZE=OFF -DSTATION_FUZZ=OFF
rm -f build-pkg/station-tools_*.deb
(cd build-pkg && cpack -G DEB >/dev/null)
deb=$(ls build-pkg/station-tools_*.deb)
dpkg-deb --info "$deb" | sed -n 's/^ \(Package\|Version\|Depends\):/  \1:/p'
root=$(mktemp -d)
dpkg -x "$deb" "$root"
"$root/usr/bin/zirko" -H >/dev/null || { echo "zirko -H from the package failed"; exit 1; }
"$root/usr/bin/vex" -h >/dev/null || { echo "vex -h from the package failed"; exit 1; }
if command -v groff >/dev/null; then
  for page in zirko vex; do
    warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
    [ -z "$warnings" ] || { echo "$page(1): $warnings"; exit 1; }
  done
else
  echo "  groff not installed: manual pages not checked"
fi
if command -v systemd-analyze >/dev/null; then
  # A copy of each unit that starts the packaged program where it was unpacked.
  units=$(mktemp -d)
  for kind in system user; do
    sed "s#=/usr/bin/zirko #=$root/usr/bin/zirko #" "$root/usr/lib/systemd/$kind/zirko@.service" \
      > "$units/zirko@ci.service"
    flag=""; [ "$kind" = user ] && flag=--user
    out=$(XDG_RUNTIME_DIR=$units systemd-analyze $flag verify --man=no "$units/zirko@ci.service" 2>&1) \
      && [ -z "$out" ] || { echo "zirko@.service ($kind): $out"; exit 1; }
  done
  rm -rf "$units"
  echo "  service units verified"
else
  echo "  systemd-analyze not installed: service units not checked"
fi
rm -rf "$root"
echo "  $deb: installs, runs, documented"
echo "all tests passed"
