#!/usr/bin/env bash
# Index library benchmarks: creation speed against Md5Buffer's one-core speed on a large
# file, and opening and reading an index of 3 million blocks (a 100 GB game).
# BENCH_INDEX_MIB sets the size of the large file (default 1024). Md5Buffer and creation
# are measured in alternation, three rounds, best of each, so that a busy machine weighs on
# both alike.
set -euo pipefail
build=${1:-build}
bin="$build/bin/bench_index"
mib=${BENCH_INDEX_MIB:-1024}
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-index-XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/game"
head -c $((mib << 20)) /dev/urandom > "$work/game/large.pak"
cat "$work/game/large.pak" > /dev/null  # in the page cache, as Md5Buffer's data is in memory
md5=0 one=999999 all=999999
for round in 1 2 3; do
  m=$("$bin" md5 2 | awk '/md5_mib_s/ {print $2}')
  o=$("$bin" create "$work/game" 1 | awk '/create_seconds/ {print $2}')
  a=$("$bin" create "$work/game" 0 | awk '/create_seconds/ {print $2}')
  md5=$(awk -v x="$md5" -v y="$m" 'BEGIN {print (y > x ? y : x)}')
  one=$(awk -v x="$one" -v y="$o" 'BEGIN {print (y < x ? y : x)}')
  all=$(awk -v x="$all" -v y="$a" 'BEGIN {print (y < x ? y : x)}')
done
speed() { awk -v m="$mib" -v s="$1" 'BEGIN {printf "%.1f", m / s}'; }
ratio() { awk -v c="$1" -v m="$md5" 'BEGIN {printf "%.2f", c / m}'; }
echo "Md5Buffer, one core, 32 KiB blocks:             $md5 MiB/s"
echo "zq_create_torrent_ex, 1 hashing thread:         $(speed "$one") MiB/s ($(ratio "$(speed "$one")")x Md5Buffer)"
echo "zq_create_torrent, one hashing thread per core: $(speed "$all") MiB/s ($(ratio "$(speed "$all")")x Md5Buffer, $(nproc) cores)"
echo "(one ${mib} MiB file in the page cache; best of three rounds; load average $(cut -d' ' -f1 /proc/loadavg))"
rm -rf "$work/game"

"$bin" make-index 3000000 "$work/big.fpt" > /dev/null
echo "Index of 3000000 blocks ($(stat -c %s "$work/big.fpt") bytes), page cache warm:"
"$bin" read-index "$work/big.fpt" | sed 's/^/  /' | grep -v '(sum'
