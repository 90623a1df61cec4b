#!/usr/bin/env bash
# The demo: for now, shows what the command-line program offers.
set -euo pipefail
build=${1:-build}
"$build/bin/plexor-cli" --help
