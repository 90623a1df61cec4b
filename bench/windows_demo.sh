#!/usr/bin/env bash
# The demo library synced twice from the same start, once by the Linux plexor-cli and once
# by plexor-cli.exe under Wine: the two targets must end byte-identical (contents, names,
# sizes and write times), and each game's index must verify with both programs.
#   bench/windows_demo.sh [LINUX_BUILD] [WINDOWS_BUILD]      (defaults: build build-win)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(realpath "${1:-build}")
win_build=$(realpath "${2:-build-win}")
cli="$linux_build/bin/plexor-cli"
wine_run=("$here/cmake/run_under_wine.sh" "$win_build/wine-prefix")
exe="$win_build/bin/plexor-cli.exe"
root="$win_build/demo-compare"
src="$root/source"

rm -rf "$root"
mkdir -p "$src/Games" "$root/start/Games"
random_file() {  # path size_in_KiB
  mkdir -p "$(dirname "$1")"
  head -c "$(( $2 * 1024 ))" /dev/urandom > "$1"
}
# The library of `make demo`: Alpha and Beta new on the target, Gamma up to date, Delta an
# older version whose update changes a few blocks, adds a file and drops one.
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
id=1001
for g in Alpha Beta Gamma Delta; do
  "$cli" index create "$src/Games/$g" --game-id $id >/dev/null
  id=$((id + 1))
done
cp -a "$src/Games/Gamma" "$root/start/Games/Gamma"
cp -a "$src/Games/Delta" "$root/start/Games/Delta"
head -c 65536 /dev/urandom | dd of="$src/Games/Delta/content.pak" bs=32768 seek=100 conv=notrunc status=none
rm "$src/Games/Delta/old_patch.dat"
random_file "$src/Games/Delta/new_patch.dat" 700
"$cli" index create "$src/Games/Delta" --game-id 1004 >/dev/null

cp -a "$root/start" "$root/linux"
cp -a "$root/start" "$root/windows"
echo "== Linux: plexor-cli sync"
"$cli" sync --source D --target E --depth 3 --drive "D=$src" --drive "E=$root/linux"
echo "== Windows under Wine: plexor-cli.exe sync"
"${wine_run[@]}" "$exe" sync --source D --target E --depth 3 --drive "D=$src" --drive "E=$root/windows"

echo "== the two targets"
# Every entry's name and type; every game file's size and write time (the index files and
# the folders carry the time the sync wrote them).
listing() {
  (cd "$1" && find . -printf '%y %p\n' | sort -k2 &&
   find . -type f -not -path '*/7a3f09c1e5d84b26a0f3c7e9128d5b64/*' -printf '%s %T@ %p\n' | sort -k3)
}
if diff -r "$root/linux" "$root/windows" && diff <(listing "$root/linux") <(listing "$root/windows"); then
  echo "byte-identical: contents, names, sizes and write times of the game files"
else
  echo "the targets differ" >&2
  exit 1
fi

echo "== each game's index against its files, by both programs"
status=0
for side in linux windows; do
  for g in Alpha Beta Gamma Delta; do
    folder="$root/$side/Games/$g"
    printf '%-8s %-6s Linux:   ' "$side" "$g"
    "$cli" index verify "$folder" | tail -1 || status=1
    printf '%-8s %-6s Windows: ' "$side" "$g"
    "${wine_run[@]}" "$exe" index verify "$folder" | tail -1 || status=1
  done
done
exit $status
