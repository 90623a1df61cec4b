#!/usr/bin/env bash
# Runs a command with an X display: the one set in DISPLAY, else a virtual one (Xvfb) made
# for the command and gone with it. Usage: run_with_display.sh COMMAND [ARGS...]
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
command -v xvfb-run >/dev/null || { echo "no DISPLAY and no xvfb-run (make deps)" >&2; exit 1; }
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
