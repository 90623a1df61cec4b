#!/usr/bin/env bash
# Runs every benchmark script in bench/ (bench_*.sh) of the Linux build and prints their
# tables; the ones of the Windows build (under Wine) run with `make bench-windows`.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
shopt -s nullglob
for script in bench/bench_*.sh; do
  case $script in *windows.sh|*wine.sh) continue ;; esac  # the Windows build: make bench-windows
  echo "== $script"
  "$script" "$build"
done
