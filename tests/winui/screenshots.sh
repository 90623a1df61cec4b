#!/usr/bin/env bash
# Saves pictures of plexor.exe under Wine into WIN_BUILD/screenshots/*.png: after a scan,
# during a sync, a failure's details and a run's summary. The window test takes them (as
# BMP files) while it drives the window; this script runs it with a display (Xvfb when none
# is set) and turns them into PNG files.
# Usage: tests/winui/screenshots.sh [WIN_BUILD]   (make screenshots-windows builds first)
set -euo pipefail
build=$(cd "${1:-build-win}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
out="$build/screenshots"
program="$build/bin/winui_tests.exe"
[ -f "$program" ] || { echo "missing $program (make windows)" >&2; exit 1; }
fc-list :lang=zh | grep -q . || { echo "no Chinese font found (fonts-noto-cjk, make deps-windows)" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
# Wine reaches the host's folders through drive Z:.
export PLEXOR_SCREENSHOT_DIR="Z:${out//\//\\}"
"$source_dir/cmake/run_with_display.sh" "$source_dir/cmake/run_under_wine.sh" \
  "$build/wine-prefix-window" "$program" --gtest_color=no
python3 "$source_dir/tests/winui/bmp_to_png.py" "$out"/*.bmp
rm -f "$out"/*.bmp
ls "$out"
echo "screenshots in $out"
