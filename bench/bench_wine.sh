#!/usr/bin/env bash
# plexor-cli.exe under Wine against Wine's own programs, on the mixed game of the scale
# benchmark (2,208 files, about 2.2 GB; bench/mixed_game.sh):
#   full copy      a new game: plexor-cli.exe sync, xcopy /E (and the Linux plexor-cli);
#   up to date     the game already synced: plexor-cli.exe sync, xcopy /D /E (which looks
#                  at every file and copies none), and Wine starting a program that does
#                  nothing (plexor-cli.exe --version), the floor of every command here;
#   1% update      the version before on the target: plexor-cli.exe sync --dry-run (the
#                  plan alone: every file looked at, nothing written) and the sync itself.
# Each command is followed by `sync`; the commands of a case take turns run by run (so a
# disk whose speed drifts weighs on all alike); medians of BENCH_RUNS runs (default 3).
# Wine's server is kept running for the whole script, so its own start is not counted.
#   bench/bench_wine.sh [LINUX_BUILD] [WINDOWS_BUILD] [PLEXOR_CLI_EXE ...]
# (defaults: build build-win, and that build's bin/plexor-cli.exe). Each plexor-cli.exe
# given is measured beside the others, with the zarquin64.dll of its own folder, under the
# name of that folder (bin-before/plexor-cli.exe: "before"; bin: "after"); the goals are
# reported for each.
# The game is kept in LINUX_BUILD/bench-scale (shared with bench_scale.sh), or in BENCH_DATA.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
started=$(date +%s)
linux_build=$(realpath "${1:-build}")
win_build=$(realpath "${2:-build-win}")
cli="$linux_build/bin/plexor-cli"
shift $(( $# < 2 ? $# : 2 ))
exes=()
for e in "$@"; do exes+=("$(realpath "$e")"); done
[ ${#exes[@]} -gt 0 ] || exes=("$win_build/bin/plexor-cli.exe")
exe=${exes[-1]}  # the one that makes the up-to-date target and measures Wine's start
# The name a plexor-cli.exe is shown under: its folder's name (bin-before -> before).
label() { basename "$(dirname "$1")" | sed 's/^bin$/after/; s/^bin-//'; }
runner="$here/cmake/run_under_wine.sh"
prefix="$win_build/wine-prefix"
runs=${BENCH_RUNS:-3}
data=$(realpath -m "${BENCH_DATA:-$linux_build/bench-scale}")
"$here/bench/mixed_game.sh" "$data" "$cli"
src="$data/mixed"; v1="$data/mixed-v1"
dst="$win_build/bench-wine/dst"
index_folder=7a3f09c1e5d84b26a0f3c7e9128d5b64
files=$(find "$src/G" -type f -not -path "*/$index_folder/*" | wc -l)
mib=$(du -sm "$src/G" | cut -f1)

# Wine's server stays up for the whole script (and the prefix exists before the first run).
"$runner" "$prefix" "$exe" --version >/dev/null 2>&1 || true
WINEPREFIX=$prefix wineserver -p &
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true' EXIT

win() { local p=${1//\//\\}; echo "Z:$p"; }  # Wine's Z: is the Linux root
wine_cmd() { printf "'%s' '%s' %s" "$runner" "$prefix" "$*"; }
sync_args="--depth 2 --drive S=$src --drive T=$dst"
start=$(wine_cmd "'$exe' --version")
plexor=$(wine_cmd "'$exe' sync --source S --target T $sync_args")
# Per program measured: its name, its sync and its plan of the sync (dry run).
declare -A sync_of dry_of
names=()
for e in "${exes[@]}"; do
  n=$(label "$e")
  names+=("$n")
  sync_of[$n]=$(wine_cmd "'$e' sync --source S --target T $sync_args")
  dry_of[$n]=$(wine_cmd "'$e' sync --source S --target T --dry-run $sync_args")
done
# name command pairs for measure: one per program, `suffix` after each name.
each_sync() { local n; for n in "${names[@]}"; do printf '%s\n%s\n' "plexor.exe $n$1" "${sync_of[$n]}"; done; }
each_dry() { local n; for n in "${names[@]}"; do printf '%s\n%s\n' "plexor.exe $n --dry-run" "${dry_of[$n]}"; done; }
linux="'$cli' sync --source S --target T $sync_args"
xcopy=$(wine_cmd "xcopy /E /I /Q /Y '$(win "$src/G")' '$(win "$dst/G")'")
xcopy_d=$(wine_cmd "xcopy /D /E /I /Q /Y '$(win "$src/G")' '$(win "$dst/G")'")

# Runs command $1 once, followed by sync; prints "seconds exit_code".
timed() {
  { /usr/bin/time -f "%e %x" bash -c "$1 >/dev/null 2>&1; rc=\$?; sync; exit \$rc"; } 2>&1 | tail -1
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

declare -A secs all
failed=()
# measure case prepare name command [name command ...]: one run of each per round.
measure() {
  local tag=$1 prepare=$2 r i name next
  shift 2
  for _ in $(seq 1 "$runs"); do
    for ((i = 1; i < $#; i += 2)); do
      name=${!i}; next=$((i + 1))
      bash -c "$prepare"; sync
      r=$(timed "${!next}")
      all[$tag/$name]+="${r% *} "
      [ "${r#* }" = 0 ] || failed+=("$tag/$name exited with ${r#* }")
    done
  done
  for ((i = 1; i < $#; i += 2)); do
    name=${!i}
    secs[$tag/$name]=$(printf '%s\n' ${all[$tag/$name]} | median)
  done
}

warm="tar -cf - -C '$src' G > /dev/null"  # the source in the cache, for every command alike
fresh="rm -rf '$dst'; mkdir -p '$dst'"
mapfile -t syncs < <(each_sync "")
mapfile -t dries < <(each_dry)
measure full "$fresh; $warm" "${syncs[@]}" "xcopy /E" "$xcopy" "plexor (Linux)" "$linux"

# The game synced once, then left as it is: nothing below writes to it. One xcopy /D first
# gives the files the source's times to the fraction of a second (the sync keeps them to
# the second, and xcopy /D would copy every file again, once).
bash -c "$fresh"; bash -c "$plexor" >/dev/null 2>&1 || failed+=("the up-to-date target's sync")
bash -c "$xcopy_d" >/dev/null 2>&1 || failed+=("the up-to-date target's xcopy /D")
measure uptodate "$warm" "wine start" "$start" "${syncs[@]}" "xcopy /D /E" "$xcopy_d"

from_v1="rm -rf '$dst'; mkdir -p '$dst'; cp -a '$v1' '$dst/G'; $warm"
measure update "$from_v1" "${dries[@]}" "${syncs[@]}"

# ---- Report -----------------------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
less() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a - b }'; }
per_file_ms() { awk -v t="$1" -v s="$2" -v n="$files" 'BEGIN { printf "%.3f", (t - s) * 1000 / n }'; }
row() { printf '   %-26s %8s   %s\n' "$1" "$2" "$3"; }
echo
echo "the mixed game: $files files, $mib MiB; median seconds (command + sync) of $runs runs;" \
  "$(uptime | sed 's/.*load/load/')"
for tag in full uptodate update; do
  echo "-- $tag"
  row command median runs
  while IFS= read -r key; do
    row "${key#*/}" "${secs[$key]}" "${all[$key]}"
  done < <(printf '%s\n' "${!secs[@]}" | grep "^$tag/" | sort)
done
start_s=${secs[uptodate/wine start]}
xlook=$(per_file_ms "${secs[uptodate/xcopy /D /E]}" "$start_s")
echo
echo "goals (per-file look: the plan of the 1% update, which looks at every file, less"
echo "Wine's start, per file; xcopy /D /E's over the synced game, less Wine's start):"
printf '%-66s %s\n' "per-file look, ms: xcopy /D /E" "$xlook"
for n in "${names[@]}"; do
  look=$(per_file_ms "${secs[update/plexor.exe $n --dry-run]}" "$start_s")
  echo "-- plexor.exe $n"
  printf '%-66s %s\n' \
    "full copy: plexor.exe / xcopy /E (goal <= 1.1)" \
    "$(ratio "${secs[full/plexor.exe $n]}" "${secs[full/xcopy /E]}")" \
    "per-file look, ms" "$look" \
    "per-file look: plexor.exe / xcopy /D (goal <= 2)" "$(ratio "$look" "$xlook")" \
    "up to date: plexor.exe - Wine's start, s (goal <= 0.2)" \
    "$(less "${secs[uptodate/plexor.exe $n]}" "$start_s")"
done
for f in "${failed[@]}"; do echo "FAILED: $f"; done
echo "script took $(( $(date +%s) - started )) s"
[ ${#failed[@]} -eq 0 ]
