#!/usr/bin/env bash
# Runs every benchmark script in bench/ (bench_*.sh) and prints their tables.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
shopt -s nullglob
for script in bench/bench_*.sh; do
  echo "== $script"
  "$script" "$build"
done
