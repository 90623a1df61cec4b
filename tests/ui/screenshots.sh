#!/usr/bin/env bash
# Saves pictures of the main window in its phases into BUILD/screenshots/, running the
# screenshot program under a virtual X server with the CJK fonts installed.
# Usage: tests/ui/screenshots.sh [BUILD]   (make screenshots builds what it needs first)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out="$build/screenshots"
program="$build/bin/plexor_screenshots"
[ -x "$program" ] || { echo "missing $program (build the plexor_screenshots target)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (make deps)" >&2; exit 1; }
fc-list :lang=zh | grep -q . || { echo "no Chinese font found (fonts-noto-cjk, make deps)" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$out"
echo "screenshots in $out"
