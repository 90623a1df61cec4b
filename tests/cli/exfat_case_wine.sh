#!/usr/bin/env bash
# A game whose update renamed a folder and a file by case alone (Data/Map.pak became
# data/map.pak), synced by plexor-cli.exe under Wine onto an exFAT disk: an exFAT image
# on a loop device, mounted through FUSE and mapped as drive T: of a Wine prefix of its
# own (S: is the source folder). Wine refuses the rename of a folder by case alone there;
# the sync must still end with the index's spelling, every byte of the game, and nothing
# left behind, and the next sync must find the game up to date.
#
# Needs root (a loop device and a mount), as CI runs, and the packages exfatprogs and
# exfat-fuse; without them it reports itself skipped (exit 77) and says why.
#
# exfat_case_wine.sh WINDOWS_CLI WINE_RUNNER WINE_PREFIX WORK_FOLDER
set -euo pipefail
cli=$1 runner=$2 prefix=$3 work=$4
export PATH=$PATH:/usr/sbin:/sbin

skip() {
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "mounting an exFAT image needs root"
for tool in mkfs.exfat mount.exfat-fuse losetup; do
  command -v "$tool" >/dev/null || skip "$tool missing (Debian packages exfatprogs, exfat-fuse, mount)"
done

rm -rf "$work"
mkdir -p "$work/source" "$work/disk"
truncate -s 64M "$work/exfat.img"
mkfs.exfat "$work/exfat.img" >/dev/null
loop=$(losetup -f --show "$work/exfat.img" 2>&1) || skip "no loop device to be had: $loop"
mounted=0
cleanup() {
  rm -f "$prefix/dosdevices/s:" "$prefix/dosdevices/t:"
  if [ "$mounted" = 1 ]; then umount "$work/disk" 2>/dev/null || fusermount -u "$work/disk" || true; fi
  losetup -d "$loop" || true
}
trap cleanup EXIT
out=$(mount.exfat-fuse "$loop" "$work/disk" 2>&1) || skip "the exFAT image does not mount through FUSE: $out"
mounted=1

run() { "$runner" "$prefix" "$cli" "$@"; }
# The prefix is made by its first program; S: and T: are mapped in it once Wine has ended
# there (its drive manager reads the mapping when it starts).
run --version >/dev/null
WINEPREFIX=$prefix wineserver -w
ln -sfn "$work/source" "$prefix/dosdevices/s:"
ln -sfn "$work/disk" "$prefix/dosdevices/t:"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Bytes of a file, made from a seed.
bytes() { head -c "$1" <(yes "$2" | tr -d '\n'); }

game="$work/source/Games/Hero"
mkdir -p "$game/Data/Maps"
bytes 300000 "map v1" > "$game/Data/Map.pak"
bytes 70000 "level" > "$game/Data/Maps/Level1.DAT"
bytes 5000 "exe" > "$game/Hero.exe"
run index create 'S:\Games\Hero' --game-id 4711 >/dev/null
out=$(run sync --source S --target T 2>&1) || fail "the first sync: $out"

# The update: the folder and the file renamed by case alone, one file's contents changed,
# another folder renamed by case with its contents unchanged.
mv "$game/Data" "$game/data.new" && mv "$game/data.new" "$game/data"
mv "$game/data/Map.pak" "$game/data/map.pak"
mv "$game/data/Maps" "$game/data/maps.new" && mv "$game/data/maps.new" "$game/data/maps"
bytes 300000 "map v2" > "$game/data/map.pak"
run index create 'S:\Games\Hero' --game-id 4711 >/dev/null
out=$(run sync --source S --target T 2>&1) || fail "the sync of the update: $out"

# Every name in the index's spelling (compared with case), every byte the source's.
names() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort); }
diff <(names "$game") <(names "$work/disk/Games/Hero") ||
  fail "the target's names differ from the source's (above: < source, > target)"
diff -r "$game" "$work/disk/Games/Hero" || fail "the target's contents differ from the source's"

# The next sync finds nothing to do.
out=$(run sync --source S --target T --dry-run 2>&1) || fail "the dry run after the update: $out"
grep -q -e "无需写入或删除" -e "全部游戏已最新" <<<"$out" || fail "the game is not up to date after the update: $out"
echo "synced the case-only rename onto exFAT: $(names "$work/disk/Games/Hero" | tr '\n' ' ')"
