#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's own prefix: run_under_wine.sh PREFIX
# PROGRAM [ARGS...]. The prefix is created on first use (under a lock, since ctest starts
# several tests at once); Wine's debug channels are off.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ ! -f "$prefix/system.reg" ] || [ ! -f "$prefix/.plexor-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/.plexor-ready" ]; then
    wineboot -i >/dev/null 2>&1 || wine wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.plexor-ready"
  fi
  flock -u 9
  exec 9>&-
fi
exec wine "$@"
