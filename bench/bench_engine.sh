#!/usr/bin/env bash
# Engine benchmarks: comparing two indexes of 3 million blocks, and a scan of 2000 games
# with indexes of 1 MiB and of 50 MiB.
set -euo pipefail
build=${1:-build}
"$build/bin/engine_bench" compare 3000000
"$build/bin/engine_bench" scan 2000 1 50
