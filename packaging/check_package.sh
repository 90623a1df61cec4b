#!/bin/bash
# Installs a built package on this machine, checks that both programs run from the
# installed place, and removes it again. Needs root (apt-get).
#   packaging/check_package.sh build/plexor_*.deb
set -euo pipefail
deb=$(readlink -f "$1")
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
cleanup() {
  [[ -n "${gui:-}" ]] && kill -9 "$gui" 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq plexor >/dev/null
  rm -rf /opt/plexor
}
trap cleanup EXIT

plexor-cli --help >/dev/null
echo "plexor-cli --help: ok ($(command -v plexor-cli) -> $(readlink -f "$(command -v plexor-cli)"))"

# The window program must find the index library beside it and stay up in its dialog.
QT_QPA_PLATFORM=offscreen plexor 2>/dev/null &
gui=$!
for _ in $(seq 50); do
  grep -q zarquin64.so "/proc/$gui/maps" 2>/dev/null && break
  sleep 0.1
done
grep -q /opt/plexor/zarquin64.so "/proc/$gui/maps"
kill -0 "$gui"
echo "plexor: running with /opt/plexor/zarquin64.so loaded"
