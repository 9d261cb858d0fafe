#!/usr/bin/env bash
# Runs a Windows test program with COM1 and COM2 of its Wine prefix joined by a pseudo-terminal
# pair: the programs under test open COM1 through the stand-in library, the test talks to the
# other end as COM2. Ends socat, Wine and the display when the program returns.
#
#   serial-test.sh --prefix DIR PROGRAM.exe [ARGUMENTS...]
set -euo pipefail

prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    *) break ;;
  esac
done
[ -n "$prefix" ] && [ $# -ge 1 ] || { echo "usage: serial-test.sh --prefix DIR PROGRAM [ARGS...]" >&2; exit 2; }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-env.sh"

links="$(mktemp -d)"
socat_pid=""
finish() {
  wine_stop
  if [ -n "$socat_pid" ]; then
    kill "$socat_pid" 2>/dev/null || true
    wait "$socat_pid" 2>/dev/null || true
  fi
  rm -rf "$links"
}
trap finish EXIT

socat pty,raw,echo=0,link="$links/camera" pty,raw,echo=0,link="$links/device" \
  </dev/null >"$links/socat.log" 2>&1 &
socat_pid=$!
for _ in $(seq 100); do
  [ -e "$links/camera" ] && [ -e "$links/device" ] && break
  sleep 0.05
done
[ -e "$links/camera" ] || { echo "serial-test: socat made no pseudo-terminals" >&2; exit 1; }

wine_use_prefix "$prefix"
# Wine maps COM ports from this key when it starts, replacing hand-made dosdevices links.
wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$links/camera" /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Wine\Ports' /v COM2 /t REG_SZ /d "$links/device" /f >/dev/null 2>&1
wineserver -w
wine_start_display

set +e
wine "$@"
status=$?
set -e
exit "$status"
