#!/usr/bin/env bash
# Scale of a sync, against cp -a and rsync -a on the same data in the same script:
#   1. a mixed game (8 × 200 MiB, 200 × 1–4 MiB, 2000 × 1–60 KiB): full copy with the
#      source warm in the cache and cold (caches dropped before each run), and a sync of
#      1% of the blocks changed;
#   2. a game of 50,000 small files (100 B – 8 KiB in 1000 folders): full copy;
#   3. a real tree of about 60,000 files (a copy of /usr/share, about 1 GB, links as they
#      are): full copy, its peak memory against the size of the game's index;
#   4. a 100 GB game (and a 200 GB one) of sparse files with 0.1% of the blocks changed:
#      the sync's peak memory, and the time of the comparison of two indexes of as many
#      blocks (engine_bench compare, beside each plexor-cli). cp and rsync are left out
#      there: without holes they would write 100 GB.
# Each command is followed by `sync`; the commands take turns run by run (so a disk whose
# speed drifts weighs on all alike); medians of BENCH_RUNS runs; peak RSS from GNU time.
#
# bench_scale.sh [build] [plexor-cli ...]: every plexor-cli given is measured (default
# build/bin/plexor-cli), e.g. a copy of an earlier build beside the current one.
# BENCH_RUNS (3), BENCH_CASES ("mixed small tree big"), BENCH_BIG_GIB ("100 200"),
# BENCH_TREE (/usr/share: the folder the tree case copies once).
set -euo pipefail
bench_dir=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=measure.sh
source "$bench_dir/measure.sh"
declare -A compare_s compare_mib
started=$(date +%s)
build=${1:-build}
shift || true
plexor_clis "$build" "$@"
tool="$(realpath "$build/bin/plexor-cli")"   # makes the indexes
engine="$(realpath "$build/bin/engine_bench")"
runs=${BENCH_RUNS:-3}
cases=${BENCH_CASES:-"mixed small tree big"}
big_gibs=${BENCH_BIG_GIB:-"100 200"}
data="$(realpath -m "$build/bench-scale")"
dst="$data/dst"
mkdir -p "$data"

# The same plexor command for every cli: name=plexor-<label>.
plexor_cmds() {  # $1: extra arguments; $2: source root; $3: target root
  local c
  for c in "${clis[@]}"; do
    echo "plexor-$(label "$c")"
    echo "'$c' sync --source S --target T --depth 2 --drive S=$2 --drive T=$3 $1"
  done
}

# ---- 1. the mixed game ------------------------------------------------------------------
if [[ " $cases " == *" mixed "* ]]; then
  src="$data/mixed"
  "$bench_dir/mixed_game.sh" "$data" "$tool"
  fresh="rm -rf '$dst'; mkdir -p '$dst'"
  warm="$fresh; tar -cf - -C '$src' G > /dev/null"
  mapfile -t p < <(plexor_cmds "" "$src" "$dst")
  measure mixed-warm "$warm" cp "cp -a '$src/G' '$dst/G'" rsync "rsync -a '$src/G/' '$dst/G/'" "${p[@]}"
  if [ "$can_drop" = 1 ]; then
    measure mixed-cold "$fresh; $drop_caches" cp "cp -a '$src/G' '$dst/G'" \
      rsync "rsync -a '$src/G/' '$dst/G/'" "${p[@]}"
  fi
  from_v1="rm -rf '$dst'; mkdir -p '$dst'; cp -a '$data/mixed-v1' '$dst/G'; tar -cf - -C '$src' G > /dev/null"
  measure mixed-1pct "$from_v1" rsync "rsync -a '$src/G/' '$dst/G/'" "${p[@]}"
fi

# ---- 2. 50,000 small files --------------------------------------------------------------
if [[ " $cases " == *" small "* ]]; then
  src="$data/small"
  if [ ! -f "$data/small.ready" ]; then
    echo "generating 50,000 small files in $src ..."
    rm -rf "$src"; mkdir -p "$src/G"
    python3 - "$src/G" <<'PY'
import os, random, sys
random.seed(50)
root = sys.argv[1]
for d in range(1000):
    folder = f"{root}/f{d // 50}/d{d}"
    os.makedirs(folder)
    for i in range(50):
        with open(f"{folder}/s{i}.dat", "wb") as f: f.write(os.urandom(random.randint(100, 8192)))
PY
    "$tool" index create "$src/G" --game-id 8 >/dev/null
    touch "$data/small.ready"
  fi
  warm="rm -rf '$dst'; mkdir -p '$dst'; tar -cf - -C '$src' G > /dev/null"
  mapfile -t p < <(plexor_cmds "" "$src" "$dst")
  measure small "$warm" cp "cp -a '$src/G' '$dst/G'" rsync "rsync -a '$src/G/' '$dst/G/'" "${p[@]}"
  small_index_mib=$(du -sm "$src/G/7a3f09c1e5d84b26a0f3c7e9128d5b64/"*.fpt | cut -f1)
fi

# ---- 3. a real tree: a copy of /usr/share -------------------------------------------------
if [[ " $cases " == *" tree "* ]]; then
  src="$data/tree"
  if [ ! -f "$data/tree.ready" ]; then
    tree_from=${BENCH_TREE:-/usr/share}
    echo "copying $tree_from into $src ..."
    rm -rf "$src"; mkdir -p "$src"
    # What cannot be read is left out (cp goes on past it).
    cp -a "$tree_from" "$src/G" 2>/dev/null || true
    # Names an index cannot hold (a ':' or '\\' in them: some manual pages) are left out.
    find "$src/G" -depth -name '*[:\\]*' -exec rm -rf {} +
    "$tool" index create "$src/G" --game-id 9 >/dev/null
    touch "$data/tree.ready"
  fi
  warm="rm -rf '$dst'; mkdir -p '$dst'; tar -cf - -C '$src' G > /dev/null"
  mapfile -t p < <(plexor_cmds "" "$src" "$dst")
  measure tree "$warm" cp "cp -a '$src/G' '$dst/G'" rsync "rsync -a '$src/G/' '$dst/G/'" "${p[@]}"
  tree_files=$(find "$src/G" -type f | wc -l)
  # The game's index (its .fpt; the .tor beside it is the same bytes again on the disk).
  tree_index_mib=$(mib "$(( $(stat -c %s "$src/G/7a3f09c1e5d84b26a0f3c7e9128d5b64/"*.fpt) / 1024 ))")
fi

# ---- 4. 100 GB and 200 GB games of sparse files -------------------------------------------
if [[ " $cases " == *" big "* ]]; then
  for gib in $big_gibs; do
    src="$data/big$gib"
    if [ ! -f "$data/big$gib.ready" ]; then
      echo "generating a sparse ${gib} GiB game in $src ..."
      rm -rf "$src"; mkdir -p "$src"
      "$engine" sparse-game "$src" "$gib" 1 >/dev/null
      touch "$data/big$gib.ready"
    fi
    # The target as the previous version left it: the same files, all holes, with its index.
    target="rm -rf '$dst'; mkdir -p '$dst'; '$engine' sparse-game '$dst' $gib 0 >/dev/null; cat '$src'/G/7a3f*/* > /dev/null"
    mapfile -t p < <(plexor_cmds "" "$src" "$dst")
    measure "big$gib-sync" "$target" "${p[@]}"
    # The comparison alone, in process (the command line's own start and waits left out):
    # two indexes of as many blocks, 1% of them different.
    blocks=$((gib * 30000))
    for c in "${clis[@]}"; do
      out=$("$(dirname "$c")/engine_bench" compare "$blocks")
      compare_s["big$gib/plexor-$(label "$c")"]=$(awk '/ReadEntries/ {r=$(NF-5)} /CompareWithIndex/ {c=$(NF-5)} END {print r + c}' <<<"$out")
      compare_mib["big$gib/plexor-$(label "$c")"]=$(awk '/peak RSS/ {print $3}' <<<"$out")
    done
  done
fi

# ---- Report -----------------------------------------------------------------------------
echo
echo "median seconds (command + sync) of $runs runs, peak RSS over the runs; $(uptime | sed 's/.*load/load/')"
for tag in mixed-warm mixed-cold mixed-1pct small tree big100-sync big200-sync; do
  [ -n "${order[$tag]:-}" ] && table "$tag"
done
for gib in $big_gibs; do
  for c in "${clis[@]}"; do
    n="plexor-$(label "$c")"
    [ -n "${compare_s[big$gib/$n]:-}" ] || continue
    printf -- '-- engine_bench compare %s (%s GB): %s s (read + compare), peak %s MiB\n' \
      "$((gib * 30000))" "$gib" "${compare_s[big$gib/$n]}" "${compare_mib[big$gib/$n]}"
  done
done
echo
echo "goals (per plexor-cli):"
for c in "${clis[@]}"; do
  n="plexor-$(label "$c")"
  [ -n "${order[mixed-warm]:-}" ] && goal "$n mixed-warm: time / cp -a time (goal <= 1.1)" \
    "$(ratio "${secs[mixed-warm/$n]}" "${secs[mixed-warm/cp]}")"
  [ -n "${order[mixed-cold]:-}" ] && goal "$n mixed-cold: time / cp -a time (goal <= 0.8)" \
    "$(ratio "${secs[mixed-cold/$n]}" "${secs[mixed-cold/cp]}")"
  [ -n "${order[mixed-1pct]:-}" ] && goal "$n mixed-1pct: seconds, command + sync (goal <= 0.10)" \
    "${secs[mixed-1pct/$n]}"
  if [ -n "${order[small]:-}" ]; then
    goal "$n small: time / cp -a time (goal <= 1.1)" "$(ratio "${secs[small/$n]}" "${secs[small/cp]}")"
    goal "$n small: time / rsync -a time (goal < 1)" "$(ratio "${secs[small/$n]}" "${secs[small/rsync]}")"
    goal "$n small: peak MiB above the index's ${small_index_mib} MiB (goal <= 64)" \
      "$(( $(mib "${mem[small/$n]}") - small_index_mib ))"
  fi
  if [ -n "${order[tree]:-}" ]; then
    goal "$n tree ($tree_files files): time / cp -a time" "$(ratio "${secs[tree/$n]}" "${secs[tree/cp]}")"
    goal "$n tree: peak MiB (goal <= index ${tree_index_mib} MiB + 64 = $((tree_index_mib + 64)))" \
      "$(mib "${mem[tree/$n]}")"
  fi
  for gib in $big_gibs; do
    [ -n "${order[big$gib-sync]:-}" ] || continue
    limit=$([ "$gib" -le 100 ] && echo 256 || echo 320)
    goal "$n ${gib} GB, 0.1% changed: sync peak MiB (goal < $limit)" "$(mib "${mem[big$gib-sync/$n]}")"
    [ "$gib" -le 100 ] && goal "$n ${gib} GB: comparison seconds, read + compare (goal < 0.5)" \
      "${compare_s[big$gib/$n]}"
  done
done
printf '%s\n' "${report[@]}"
echo
echo "script took $(( $(date +%s) - started )) s"
