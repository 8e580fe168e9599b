#!/usr/bin/env bash
# Times vex on a large capture in the style of examples/capture.txt (or of a LinFBB mailbox,
# read with examples/linfbb/VEX.CFG): a list run, a kill run (-k * -o) and an extract run, next
# to `wc -l` and to awk scripts that do the same plain work (splitting the capture into kept and
# deleted text at the header and prompt lines, and writing one file per entry), and compares the
# peak memory of runs on 20 MB and 200 MB.
# Arguments: the build tree (default build), the size in MB (default 200) and the style of the
# capture: sample (default) or linfbb.
set -euo pipefail
cd "$(dirname "$0")/.."
vex=$(realpath "${1:-build}/vex")
size=${2:-200}
style=${3:-sample}
case "$style" in
  sample) config=examples/VEX.CFG ;;
  linfbb) config=examples/linfbb/VEX.CFG ;;
  *) echo "style must be sample or linfbb" >&2; exit 2 ;;
esac
work=$(mktemp -d /tmp/vex_runs.XXXXXX)
trap 'rm -rf "$work"' EXIT
awk_bin=$(command -v mawk || command -v awk)

python3 bench/vex_runs_capture.py "$size" "$style" > "$work/big.txt"
python3 bench/vex_runs_capture.py 20 "$style" > "$work/small.txt"
cp "$config" "$work/VEX.CFG"
echo "capture ($style): $(wc -c < "$work/big.txt") bytes, $(wc -l < "$work/big.txt") lines"

# Best of three wall-clock times of a command run in $work/run (a fresh directory each time).
best() {
  local best_time=""
  for _ in 1 2 3; do
    rm -rf "$work/run"
    mkdir -p "$work/run/gen" "$work/run/own" "$work/run/code" "$work/run/out"
    cp "$work/VEX.CFG" "$work/run/"
    # Let the file system finish removing the previous run's files first.
    sync
    local start end
    start=$(date +%s.%N)
    (cd "$work/run" && "$@" > /dev/null 2>&1)
    end=$(date +%s.%N)
    best_time=$(echo "$start $end ${best_time:-1e9}" | awk '{t = $2 - $1; print (t < $3 ? t : $3)}')
  done
  echo "$best_time"
}

# The awk equivalents, with the header and prompt lines of examples/VEX.CFG.
split_awk='
  /^QX9NET>/ { printf "%s", substr($0, 1, 7) > "killed"; $0 = substr($0, 8); deleting = 1 }
  /^Msg# [0-9]+ / || /^From    : / || /^Board: / { deleting = 0 }
  /^QX2ZZZ de [^>]*>/ || /^QX7DX:QX2ZZZ>/ { deleting = 1 }
  { if (deleting) print > "killed"; else print > "kept" }'
files_awk='
  /^QX9NET>/ { if (f) close(f); f = ""; $0 = substr($0, 8) }
  /^Msg# [0-9]+ / || /^From    : / || /^Board: / { if (f) close(f); f = "out/" ++n ".txt" }
  /^QX2ZZZ de [^>]*>/ || /^QX7DX:QX2ZZZ>/ { if (f) close(f); f = "" }
  f { print > f }'
if [ "$style" = linfbb ]; then
  # A message from its "From        : " line to its "--- End of message#" line.
  split_awk='
    BEGIN { deleting = 1 }
    /^From        : / { deleting = 0 }
    /^ *--- End of message#: / { deleting = 1 }
    { if (deleting) print > "killed"; else print > "kept" }'
  files_awk='
    /^From        : / { if (f) close(f); f = "out/" ++n ".txt" }
    /^ *--- End of message#: / { if (f) close(f); f = "" }
    f { print > f }'
fi

t_wc=$(best wc -l "$work/big.txt")
t_list=$(best "$vex" "$work/big.txt" -l '*')
t_kill=$(best "$vex" "$work/big.txt" -k '*' -o kept.txt)
t_split=$(best "$awk_bin" "$split_awk" "$work/big.txt")
t_extract=$(best "$vex" "$work/big.txt" -x '*' -y)
t_files=$(best "$awk_bin" "$files_awk" "$work/big.txt")

ratio() { echo "$1 $2" | awk '{printf "%.2f", $1 / $2}'; }
printf '%-34s %8.3f s\n' "wc -l" "$t_wc" "vex list (-l *)" "$t_list" \
  "vex kill (-k * -o)" "$t_kill" "awk split kept/deleted" "$t_split" \
  "vex extract (-x * -y)" "$t_extract" "awk one file per entry" "$t_files"
echo "list speed / wc -l speed:          $(ratio "$t_wc" "$t_list")   (target >= 0.25)"
echo "kill speed / awk split speed:      $(ratio "$t_split" "$t_kill")   (target >= 3)"
echo "extract speed / awk files speed:   $(ratio "$t_files" "$t_extract")   (target >= 1)"

# Peak memory (maximum resident set) of each run on 20 MB and on the big capture.
peak() {
  rm -rf "$work/run"
  mkdir -p "$work/run/gen" "$work/run/own" "$work/run/code"
  cp "$work/VEX.CFG" "$work/run/"
  (cd "$work/run" && /usr/bin/time -f "%M" "$@" 2>&1 > /dev/null | tail -1)
}
if [ -x /usr/bin/time ]; then
  for run in "-l *" "-k * -o kept.txt" "-x * -y"; do
    # shellcheck disable=SC2086
    small_kb=$(peak "$vex" "$work/small.txt" $run)
    # shellcheck disable=SC2086
    big_kb=$(peak "$vex" "$work/big.txt" $run)
    printf 'peak memory %-18s 20 MB: %6s KB   %s MB: %6s KB\n' "($run)" "$small_kb" "$size" "$big_kb"
  done
fi
