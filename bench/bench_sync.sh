#!/usr/bin/env bash
# Copy speed of plexor-cli sync against cp -a and rsync on the same data, same run.
#   full copy of a new game, incremental sync with 1% of the blocks changed, and a sync
#   where everything is up to date; each command followed by `sync` so its data is on
#   the disk; median of BENCH_RUNS runs; peak memory from GNU time.
# BENCH_GIB sets the game's size (default 2). BASELINE_CLI=path/to/an/older/plexor-cli
# adds that program's runs to each case, taking turns with the others.
set -euo pipefail
bench_dir=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
cli="$(realpath "$build/bin/plexor-cli")"
gib=${BENCH_GIB:-2}
runs=${BENCH_RUNS:-3}
data="$(realpath -m "$build/bench-data")"
src="$data/src"; dst="$data/dst"; old="$data/old"
TIMEFMT="%e %M"

mkdir -p "$data"
if [ ! -f "$data/ready-$gib" ]; then
  echo "generating a ${gib} GiB game in $data ..."
  rm -rf "$data"/*; mkdir -p "$src/G/data"
  for i in $(seq 1 "$gib"); do
    head -c $((768 * 1024 * 1024)) /dev/urandom > "$src/G/data/pack$i.pak"
    head -c $((256 * 1024 * 1024)) /dev/urandom > "$src/G/data/media$i.dat"
  done
  for i in $(seq 1 200); do head -c $((i * 500)) /dev/urandom > "$src/G/small$i.cfg"; done
  "$cli" index create "$src/G" --game-id 7 >/dev/null
  cp -a "$src/G" "$data/v1"          # the version before the 1% update
  touch "$data/ready-$gib"
fi

# Runs "$@" once after `prepare`, followed by sync; prints "seconds peak_kib".
timed() {
  local out
  out=$( { /usr/bin/time -f "$TIMEFMT" bash -c "$1 >/dev/null 2>&1; sync" ; } 2>&1 | tail -1)
  echo "$out"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

declare -A secs mem
# measure prepare name command [name command ...]: the commands take turns, one run each
# per round, so that a disk whose speed drifts during the script weighs on all alike.
measure() {
  local prepare=$1 r i name
  shift
  local -A t m
  for _ in $(seq 1 "$runs"); do
    for ((i = 1; i < $#; i += 2)); do
      name=${!i}
      local next=$((i + 1))
      bash -c "$prepare"; sync
      cat "$src"/G/data/* > /dev/null   # warm source cache, as for cp -a
      r=$(timed "${!next}")
      t[$name]+="${r% *} "; m[$name]+="${r#* } "
    done
  done
  for ((i = 1; i < $#; i += 2)); do
    name=${!i}
    secs[$name]=$(printf '%s\n' ${t[$name]} | median)
    mem[$name]=$(printf '%s\n' ${m[$name]} | sort -n | tail -1)
  done
}

drives="--drive S=$src --drive T=$dst"
base=()  # name/command pairs of the baseline program, when one is given
baseline() { [ -n "${BASELINE_CLI:-}" ] && base=("$1" "'$(realpath "$BASELINE_CLI")' sync --source S --target T --depth 2 $drives") || base=(); }
fresh="rm -rf '$dst'; mkdir -p '$dst'"
# The device's own limit for a copy that bypasses the cache on both sides (plexor goes
# through it): dd with O_DIRECT in and out, 512 KiB at a time, no checking.
# Files under 1 MiB go by one cp: two dd processes per small file would measure process
# start-up, not the device.
direct_copy="cd '$src/G' && mkdir -p '$dst/G' &&
  find . -type f -size -1048576c -exec cp -a --parents -t '$dst/G' {} + &&
  find . -type f -size +1048575c | while read -r f; do
    mkdir -p \"$dst/G/\$(dirname \"\$f\")\"
    dd if=\"\$f\" iflag=direct bs=512K status=none |
      dd of=\"$dst/G/\$f\" oflag=direct iflag=fullblock bs=512K status=none
  done"
baseline base_full
measure "$fresh" cp_full "cp -a '$src/G' '$dst/G'" rsync_full "rsync -a '$src/G/' '$dst/G/'" \
  direct_full "$direct_copy" plexor_full "'$cli' sync --source S --target T --depth 2 $drives" "${base[@]}"

# The 1% update: one block in a hundred rewritten across the big files.
if [ ! -f "$data/updated-$gib" ]; then
  python3 "$bench_dir/rewrite_blocks.py" "$src/G/data"
  "$cli" index create "$src/G" --game-id 7 >/dev/null
  touch "$data/updated-$gib"
fi
# The target before the update, with its index, as a previous sync left it.
from_v1="rm -rf '$dst'; mkdir -p '$dst'; cp -a '$data/v1' '$dst/G'"
baseline base_incr
measure "$from_v1" rsync_incr "rsync -a '$src/G/' '$dst/G/'" \
  rsync_inplace_incr "rsync -a --no-whole-file --inplace '$src/G/' '$dst/G/'" \
  plexor_incr "'$cli' sync --source S --target T --depth 2 $drives" "${base[@]}"

uptodate="rm -rf '$dst'; mkdir -p '$dst'; cp -a '$src/G' '$dst/G'"
baseline base_same
measure "$uptodate" rsync_same "rsync -a '$src/G/' '$dst/G/'" \
  plexor_same "'$cli' sync --source S --target T --depth 2 $drives" "${base[@]}"

size_mib=$(du -sm "$src/G" | cut -f1)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
speed() { awk -v s="$1" -v m="$size_mib" 'BEGIN { printf "%.0f", (s > 0 ? m / s : 0) }'; }
echo
echo "game: $size_mib MiB, $runs runs each, median seconds (command + sync), peak RSS"
printf '%-28s %8s %10s %12s\n' case seconds MiB/s peak_KiB
cases="cp_full rsync_full direct_full plexor_full rsync_incr rsync_inplace_incr plexor_incr rsync_same plexor_same"
[ -n "${BASELINE_CLI:-}" ] && cases="$cases base_full base_incr base_same"
for k in $cases; do
  printf '%-28s %8s %10s %12s\n' "$k" "${secs[$k]}" "$(speed "${secs[$k]}")" "${mem[$k]}"
done
echo
echo "full copy, plexor speed / cp -a speed:             $(ratio "${secs[cp_full]}" "${secs[plexor_full]}")  (goal >= 0.8)"
echo "full copy, plexor speed / unbuffered dd copy:       $(ratio "${secs[direct_full]}" "${secs[plexor_full]}")"
echo "1% update, rsync -a time / plexor time:            $(ratio "${secs[rsync_incr]}" "${secs[plexor_incr]}")  (goal >= 10)"
echo "1% update, rsync --inplace time / plexor time:     $(ratio "${secs[rsync_inplace_incr]}" "${secs[plexor_incr]}")  (goal >= 3)"
echo "up to date, rsync -a time / plexor time:           $(ratio "${secs[rsync_same]}" "${secs[plexor_same]}")"
if [ -n "${BASELINE_CLI:-}" ]; then
  echo "full copy, plexor time / baseline time:           $(ratio "${secs[plexor_full]}" "${secs[base_full]}")"
  echo "1% update, plexor time / baseline time:           $(ratio "${secs[plexor_incr]}" "${secs[base_incr]}")"
  echo "up to date, plexor time / baseline time:          $(ratio "${secs[plexor_same]}" "${secs[base_same]}")"
fi
