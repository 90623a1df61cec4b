#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's own prefix: run_under_wine.sh PREFIX
# PROGRAM [ARGS...]. The prefix is created on first use (under a lock, since ctest starts
# several tests at once); Wine's debug channels are off. The prefix maps the dialog font
# ("MS Shell Dlg", "MS Shell Dlg 2") to Noto Sans CJK SC (fonts-noto-cjk): Wine's own
# choice for it has no Chinese glyphs, where a café's Chinese Windows maps it to its own
# Chinese font.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
if [ ! -f "$prefix/system.reg" ] || [ ! -f "$prefix/.plexor-ready" ] ||
   [ ! -f "$prefix/.plexor-fonts" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ ! -f "$prefix/.plexor-ready" ]; then
    wineboot -i >/dev/null 2>&1 || wine wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$prefix/.plexor-ready"
  fi
  if [ ! -f "$prefix/.plexor-fonts" ]; then
    key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
    for font in "MS Shell Dlg" "MS Shell Dlg 2"; do
      wine reg add "$key" /v "$font" /t REG_SZ /d "Noto Sans CJK SC" /f >/dev/null 2>&1
    done
    wineserver -w
    touch "$prefix/.plexor-fonts"
  fi
  flock -u 9
  exec 9>&-
fi
exec wine "$@"
