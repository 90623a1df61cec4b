#!/usr/bin/env bash
# An index made by one build is read and verified by the other: plexor-cli.exe under Wine
# makes the index of one game folder and the Linux plexor-cli verifies it, the Linux
# program makes the index of another and plexor-cli.exe verifies that one. Verification
# reads every block's digest from the index, so any difference of format fails it.
#
# index_interop.sh LINUX_CLI WINDOWS_CLI WINE_RUNNER WINE_PREFIX WORK_FOLDER
set -euo pipefail
linux_cli=$1 windows_cli=$2 wine_runner=$3 prefix=$4 work=$5

if [ ! -x "$linux_cli" ]; then
  echo "the Linux plexor-cli is not built: $linux_cli (make test-windows builds it)" >&2
  exit 1
fi

# A game folder with files around the block size, a sub-folder with a Chinese name, an
# empty file and a read-only one. Both systems see the archive bit on every file (Wine
# reports it whatever was set): on Linux it is kept in the attribute the engine reads.
make_game() {
  local dir=$1 seed=$2
  mkdir -p "$dir/数据/深"
  head -c 100000 <(yes "$seed block" | tr -d '\n') > "$dir/a.bin"
  head -c 32768 <(yes "$seed edge" | tr -d '\n') > "$dir/数据/edge.pak"
  head -c 70001 <(yes "$seed 中文" | tr -d '\n') > "$dir/数据/深/存档.sav"
  : > "$dir/empty.txt"
  echo "$seed settings" > "$dir/ro.cfg"
  touch -d '2019-03-15 11:28:00' "$dir/a.bin" "$dir/ro.cfg"
  python3 - "$dir" <<'PY'
import os, sys
for root, dirs, files in os.walk(sys.argv[1]):
    for name in files:
        os.setxattr(os.path.join(root, name), "user.plexor.attributes", bytes([0x20, 0, 0, 0]))
PY
  chmod a-w "$dir/ro.cfg"
}

# The folder as Wine names a Linux path (its Z: drive is the root).
windows_path() { echo "Z:${1//\//\\}"; }

run_windows() { "$wine_runner" "$prefix" "$windows_cli" "$@"; }

# Runs one verification and checks that it found no difference.
expect_verified() {
  local who=$1 output
  shift
  if ! output=$("$@" 2>&1); then
    echo "$who: index verify failed:" >&2
    echo "$output" >&2
    exit 1
  fi
  if ! grep -q " 0 处不同" <<<"$output"; then
    echo "$who: index verify reported differences:" >&2
    echo "$output" >&2
    exit 1
  fi
  echo "$who: $(tr -d '\r' <<<"$output" | tail -1)"
}

chmod -R u+w "$work" 2>/dev/null || true
rm -rf "$work"
mkdir -p "$work"
make_game "$work/windows-made" 1
make_game "$work/linux-made" 2

run_windows index create "$(windows_path "$work/windows-made")" --game-id 7
"$linux_cli" index create "$work/linux-made" --game-id 8

expect_verified "Linux reads the Windows index (.fpt)" "$linux_cli" index verify "$work/windows-made"
expect_verified "Linux reads the Windows index (.tor)" "$linux_cli" index verify --tor "$work/windows-made"
expect_verified "Windows reads the Linux index (.fpt)" run_windows index verify "$(windows_path "$work/linux-made")"
expect_verified "Windows reads the Linux index (.tor)" run_windows index verify --tor "$(windows_path "$work/linux-made")"

# Both programs say the same of each index (id, stamp and counts), the line with the
# index file's own path left out.
for game in windows-made linux-made; do
  linux_show=$("$linux_cli" index show "$work/$game" | grep -v '^索引文件' | tr -d '\r')
  windows_show=$(run_windows index show "$(windows_path "$work/$game")" | grep -v '^索引文件' |
                 tr -d '\r')
  if [ "$linux_show" != "$windows_show" ]; then
    echo "index show of $game differs:" >&2
    diff <(echo "$linux_show") <(echo "$windows_show") >&2 || true
    exit 1
  fi
done
echo "index show agrees on both indexes"
