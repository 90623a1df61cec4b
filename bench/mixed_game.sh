#!/usr/bin/env bash
# The mixed game of the scale benchmarks, made once and kept: 8 × 200 MiB, 200 × 1–4 MiB
# and 2000 × 1–60 KiB files (2,208 files, about 2.2 GB, fixed seed), with its index.
#   mixed_game.sh DATA PLEXOR_CLI
# makes DATA/mixed/G (the current version, 1% of the blocks of its big files rewritten
# since DATA/mixed-v1, the version before, both with their indexes) unless DATA/mixed.ready
# says it is there. PLEXOR_CLI (a Linux build) writes the indexes.
set -euo pipefail
bench_dir=$(cd "$(dirname "$0")" && pwd)
data=$(realpath -m "$1")
tool=$(realpath "$2")
src="$data/mixed"
[ -f "$data/mixed.ready" ] && exit 0
echo "generating the mixed game in $src ..."
mkdir -p "$data"
rm -rf "$src" "$data/mixed-v1"; mkdir -p "$src/G"
python3 - "$src/G" <<'PY'
import os, random, sys
random.seed(16)
root = sys.argv[1]
def put(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f: f.write(os.urandom(size))
for i in range(8): put(f"{root}/data/pack{i}.pak", 200 << 20)
for i in range(200): put(f"{root}/media/m{i // 20}/clip{i}.bin", random.randint(1 << 20, 4 << 20))
for i in range(2000): put(f"{root}/config/c{i // 100}/item{i}.cfg", random.randint(1024, 60 << 10))
PY
"$tool" index create "$src/G" --game-id 7 >/dev/null
cp -a "$src/G" "$data/mixed-v1"
# 1% of the blocks of the big files rewritten; the index made again.
python3 "$bench_dir/rewrite_blocks.py" "$src/G/data"
"$tool" index create "$src/G" --game-id 7 >/dev/null
touch "$data/mixed.ready"
