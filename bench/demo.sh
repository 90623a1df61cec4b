#!/usr/bin/env bash
# The demo: builds a small game library on two drive folders and mirrors it.
#   D: (source) build/demo/source    E: (target) build/demo/target
# Alpha and Beta are new on the target, Gamma is already up to date, Delta is an older
# version whose update changes a few blocks, adds a file and drops one.
set -euo pipefail
build=${1:-build}
cli="$build/bin/plexor-cli"
root="$build/demo"
src="$root/source"
dst="$root/target"

rm -rf "$root"
mkdir -p "$src/Games" "$dst/Games"

random_file() {  # path size_in_KiB
  mkdir -p "$(dirname "$1")"
  head -c "$(( $2 * 1024 ))" /dev/urandom > "$1"
}

echo "== generating the demo library in $root"
random_file "$src/Games/Alpha/data/world.pak" $((80 * 1024))
random_file "$src/Games/Alpha/data/audio.pak" $((24 * 1024))
random_file "$src/Games/Alpha/alpha.exe" 3072
echo "fullscreen=1" > "$src/Games/Alpha/config.ini"
random_file "$src/Games/Beta/maps/一号地图.map" $((18 * 1024))
random_file "$src/Games/Beta/maps/二号地图.map" $((18 * 1024))
random_file "$src/Games/Beta/beta.exe" 2048
: > "$src/Games/Beta/maps/empty.lst"
random_file "$src/Games/Gamma/gamma.dat" $((30 * 1024))
random_file "$src/Games/Delta/content.pak" $((60 * 1024))
random_file "$src/Games/Delta/old_patch.dat" 512
random_file "$src/Games/Delta/delta.exe" 1024

"$cli" index create "$src/Games/Alpha" --game-id 1001 >/dev/null
"$cli" index create "$src/Games/Beta" --game-id 1002 >/dev/null
"$cli" index create "$src/Games/Gamma" --game-id 1003 >/dev/null
"$cli" index create "$src/Games/Delta" --game-id 1004 >/dev/null

# Gamma is on the target already; Delta is there in its older version.
cp -a "$src/Games/Gamma" "$dst/Games/Gamma"
cp -a "$src/Games/Delta" "$dst/Games/Delta"
# The update of Delta: two blocks rewritten, one file added, one dropped.
head -c 65536 /dev/urandom | dd of="$src/Games/Delta/content.pak" bs=32768 seek=100 conv=notrunc status=none
rm "$src/Games/Delta/old_patch.dat"
random_file "$src/Games/Delta/new_patch.dat" 700
"$cli" index create "$src/Games/Delta" --game-id 1004 >/dev/null

drives=(--drive "D=$(realpath "$src")" --drive "E=$(realpath "$dst")")
echo
echo "== what a sync would do (--dry-run)"
"$cli" sync --source D --target E --depth 3 --dry-run "${drives[@]}"
echo
echo "== sync"
"$cli" sync --source D --target E --depth 3 "${drives[@]}"
echo
echo "== a second sync: everything is up to date"
"$cli" sync --source D --target E --depth 3 "${drives[@]}"
echo
echo "== the target checked against its indexes"
for game in Alpha Beta Gamma Delta; do
  "$cli" index verify "$dst/Games/$game"
done
