#!/usr/bin/env bash
# A café's whole library: 1,000 small games (20 files of 200 KB each, 4 GB in all) synced
# with plexor-cli against cp -a and rsync -a on the same data in the same script:
#   first copy onto an empty target, the library with 10 games changed (two files of each
#   rewritten, their indexes made again), and the library up to date.
# Each command is followed by `sync`; the commands take turns run by run; medians of
# BENCH_RUNS runs (3). The data is kept in BUILD/bench-library (about 8.5 GB with the target).
#   bench_library.sh [build] [plexor-cli ...]: every plexor-cli given is measured (default
#   build/bin/plexor-cli), e.g. a copy of an earlier build beside the current one.
set -euo pipefail
bench_dir=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=measure.sh
source "$bench_dir/measure.sh"
started=$(date +%s)
build=${1:-build}
shift || true
plexor_clis "$build" "$@"
tool="$(realpath "$build/bin/plexor-cli")"   # makes the indexes
runs=${BENCH_RUNS:-3}
data="$(realpath -m "$build/bench-library")"
src="$data/lib"; old="$data/v1"; dst="$data/dst"
games=1000
changed=$(seq -f 'G%04g' 5 100 995)         # 10 games spread over the library

if [ ! -f "$data/ready" ]; then
  echo "generating a library of $games games in $src ..."
  rm -rf "$data"; mkdir -p "$src" "$old"
  python3 - "$src" "$games" <<'PY'
import os, sys
root, games = sys.argv[1], int(sys.argv[2])
for g in range(games):
    for i in range(20):
        folder = f"{root}/G{g:04d}/" + ("data" if i < 12 else "bin")
        os.makedirs(folder, exist_ok=True)
        with open(f"{folder}/f{i}.dat", "wb") as f: f.write(os.urandom(200_000))
PY
  seq 0 $((games - 1)) | xargs -P 2 -I{} sh -c \
    'g=$(printf G%04d {}); "$1" index create "$2/$g" --game-id $(({} + 1)) >/dev/null' _ "$tool" "$src"
  for g in $changed; do
    cp -a "$src/$g" "$old/$g"        # the version before the update
    for f in data/f3.dat bin/f15.dat; do head -c 200000 /dev/urandom > "$src/$g/$f"; done
    "$tool" index create "$src/$g" --game-id $((10#${g#G} + 1)) >/dev/null
  done
  touch "$data/ready"
fi

plexor_cmds() {  # every plexor-cli's sync of the library: name, command
  local c
  for c in "${clis[@]}"; do
    echo "plexor-$(label "$c")"
    echo "'$c' sync --source S --target T --depth 2 --drive S=$src --drive T=$dst"
  done
}
mapfile -t p < <(plexor_cmds)
warm="tar -cf - -C '$src' . > /dev/null"

# 1. first copy onto an empty target
measure first "rm -rf '$dst'; mkdir -p '$dst'; $warm" \
  cp "cp -a '$src/.' '$dst/'" rsync "rsync -a '$src/' '$dst/'" "${p[@]}"

# 2. the 10 changed games back at their earlier version before each run
rm -rf "$dst"; cp -a "$src" "$dst"
back=""
for g in $changed; do back+="rm -rf '$dst/$g'; cp -a '$old/$g' '$dst/$g'; "; done
measure changed "$back $warm" rsync "rsync -a '$src/' '$dst/'" "${p[@]}"

# 3. up to date
measure uptodate "$warm" rsync "rsync -a '$src/' '$dst/'" "${p[@]}"

echo
echo "median seconds (command + sync) of $runs runs, peak RSS over the runs; $(uptime | sed 's/.*load/load/')"
for tag in first changed uptodate; do table "$tag"; done
echo
echo "goals (per plexor-cli):"
for c in "${clis[@]}"; do
  n="plexor-$(label "$c")"
  goal "$n first copy: time / cp -a time (goal <= 1.5)" "$(ratio "${secs[first/$n]}" "${secs[first/cp]}")"
  goal "$n 10 games changed: seconds (goal <= 0.12)" "${secs[changed/$n]}"
  goal "$n up to date: seconds (goal <= 0.08)" "${secs[uptodate/$n]}"
done
printf '%s\n' "${report[@]}"
echo
echo "script took $(( $(date +%s) - started )) s"
