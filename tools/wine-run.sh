#!/usr/bin/env bash
# Runs a Windows program under 32-bit Wine, in a private prefix and on a private Xvfb display,
# and ends every process it started (Wine's and the display) when the program returns.
#
#   wine-run.sh --prefix DIR PROGRAM.exe [ARGUMENTS...]
#
# The prefix is made on first use and reused. The program's exit code is passed on.
set -euo pipefail

prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    *) break ;;
  esac
done
[ -n "$prefix" ] && [ $# -ge 1 ] || { echo "usage: wine-run.sh --prefix DIR PROGRAM [ARGS...]" >&2; exit 2; }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/wine-env.sh"
wine_use_prefix "$prefix"
wine_start_display
trap 'wine_stop' EXIT

set +e
wine "$@"
status=$?
set -e
exit "$status"
