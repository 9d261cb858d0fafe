#!/usr/bin/env bash
# Runs a Windows program under 32-bit Wine, in a private prefix and on a private Xvfb display,
# and ends every process it started (Wine's, the display's, socat's) when the program returns.
#
#   wine-run.sh [--template DIR] --prefix DIR [--home DIR] [--serial-pair] [--wow64]
#               PROGRAM.exe [ARGS...]
#
# The prefix is made on first use and reused. With --template, it is made as a copy of the
# template prefix (itself made on first use), and the run gets a home folder beside it; --home
# names the run's home folder otherwise. With --serial-pair, COM1 and COM2 of the prefix are the
# two ends of a fresh pseudo-terminal pair. With --wow64 the prefix (and its template) is a 64-bit
# one, where the 32-bit program runs as on 64-bit Windows. The program's exit code is passed on.
set -euo pipefail

prefix=""
template=""
home=""
serial_pair=false
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --template) template="$2"; shift 2 ;;
    --home) home="$2"; shift 2 ;;
    --serial-pair) serial_pair=true; shift ;;
    --wow64) export WINE_PREFIX_ARCH=win64; shift ;;
    *) break ;;
  esac
done
[ -n "$prefix" ] && [ $# -ge 1 ] ||
  {
    echo "usage: wine-run.sh [--template DIR] --prefix DIR [--home DIR] [--serial-pair] [--wow64]" \
      "PROGRAM [ARGS...]" >&2
    exit 2
  }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-env.sh"
if [ -n "$home" ]; then
  mkdir -p "$home"
  export HOME="$home"
fi
if [ -n "$template" ]; then
  wine_use_prefix_copy "$template" "$prefix"
else
  wine_use_prefix "$prefix"
fi
wine_lock_prefix wine-run "wine-run: another run is using $prefix; waiting"
wine_end_leftovers wine-run
wine_mark_run
wine_documents_beside_prefix
# The prefix is the tests' own: the test programs may put their libraries at C:\KIV.dll, which a
# test program refuses to do on a machine without this file (a PC with a camera library there).
printf '%s\r\n' "C:\KIV.dll and C:\KIV-camera.dll of this Wine prefix are the tests' own: tools/wine-run.sh made the prefix for them." \
  >"$WINEPREFIX/drive_c/KIV-tests-own-this-drive.txt"
# What a failing test keeps (the screen of its display), this run's alone: a folder beside the
# prefix, emptied at each run; the test program gets it as a Windows path.
results="$WINEPREFIX.results"
rm -rf "$results"
mkdir -p "$results"
export TEST_RESULTS_DIR="Z:${results//\//\\}"
trap 'wine_stop' EXIT
if "$serial_pair"; then
  wine_join_com1_and_com2
fi
wine_start_display

set +e
wine "$@" 8>&-
status=$?
set -e
exit "$status"
