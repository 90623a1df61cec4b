#!/usr/bin/env bash
# The Windows build under Wine against the Linux build, in the same run and on the same
# data: a full copy of a new game and a sync with 1% of the blocks changed, the two programs
# taking turns (a disk whose speed drifts weighs on both alike), each run followed by
# `sync`, median of BENCH_RUNS runs. Wine's server is kept running between runs, so its
# start-up is not counted.
#   bench/bench_windows.sh [LINUX_BUILD] [WINDOWS_BUILD]    (defaults: build build-win)
# BENCH_GIB sets the game's size (default 2).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(realpath "${1:-build}")
win_build=$(realpath "${2:-build-win}")
cli="$linux_build/bin/plexor-cli"
exe="$win_build/bin/plexor-cli.exe"
runner="$here/cmake/run_under_wine.sh"
prefix="$win_build/wine-prefix"
gib=${BENCH_GIB:-2}
runs=${BENCH_RUNS:-3}
data="$win_build/bench-data"
src="$data/src"; dst="$data/dst"

mkdir -p "$data"
if [ ! -f "$data/ready-$gib" ]; then
  echo "generating a ${gib} GiB game in $data ..."
  rm -rf "${data:?}"/*; mkdir -p "$src/G/data"
  for i in $(seq 1 "$gib"); do
    head -c $((768 * 1024 * 1024)) /dev/urandom > "$src/G/data/pack$i.pak"
    head -c $((256 * 1024 * 1024)) /dev/urandom > "$src/G/data/media$i.dat"
  done
  for i in $(seq 1 200); do head -c $((i * 500)) /dev/urandom > "$src/G/small$i.cfg"; done
  "$cli" index create "$src/G" --game-id 7 >/dev/null
  cp -a "$src/G" "$data/v1"          # the version before the 1% update
  python3 "$here/bench/rewrite_blocks.py" "$src/G/data"
  "$cli" index create "$src/G" --game-id 7 >/dev/null
  touch "$data/ready-$gib"
fi

# Wine's server stays up for the whole script (and the prefix exists before the first run).
"$runner" "$prefix" "$exe" --help >/dev/null 2>&1 || true
WINEPREFIX=$prefix wineserver -p &
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true' EXIT

linux_sync="'$cli' sync --source S --target T --depth 2 --drive S=$src --drive T=$dst"
wine_sync="'$runner' '$prefix' '$exe' sync --source S --target T --depth 2 --drive S=$src --drive T=$dst"
timed() { /usr/bin/time -f "%e" bash -c "$1 >/dev/null 2>&1; sync" 2>&1 | tail -1; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

declare -A secs
# measure prepare name command name command: one run of each per round.
measure() {
  local prepare=$1 a=$2 acmd=$3 b=$4 bcmd=$5 ta="" tb=""
  for _ in $(seq 1 "$runs"); do
    bash -c "$prepare"; sync; cat "$src"/G/data/* >/dev/null
    ta+="$(timed "$acmd") "
    bash -c "$prepare"; sync; cat "$src"/G/data/* >/dev/null
    tb+="$(timed "$bcmd") "
  done
  secs[$a]=$(printf '%s\n' $ta | median)
  secs[$b]=$(printf '%s\n' $tb | median)
  echo "$a: $ta   $b: $tb"
}

measure "rm -rf '$dst'; mkdir -p '$dst'" linux_full "$linux_sync" wine_full "$wine_sync"
measure "rm -rf '$dst'; mkdir -p '$dst'; cp -a '$data/v1' '$dst/G'" \
  linux_incr "$linux_sync" wine_incr "$wine_sync"

size_mib=$(du -sm "$src/G" | cut -f1)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
echo
echo "game: $size_mib MiB, $runs runs each, median seconds (command + sync)"
for k in linux_full wine_full linux_incr wine_incr; do
  printf '%-12s %8s s %8s MiB/s\n' "$k" "${secs[$k]}" \
    "$(awk -v s="${secs[$k]}" -v m="$size_mib" 'BEGIN { printf "%.0f", (s > 0 ? m / s : 0) }')"
done
echo "full copy, Wine time / Linux time:  $(ratio "${secs[wine_full]}" "${secs[linux_full]}")"
echo "1% update, Wine time / Linux time:  $(ratio "${secs[wine_incr]}" "${secs[linux_incr]}")"
