#!/usr/bin/env bash
# Runs one of the programs under Wine (framedemo by default), on the stand-in camera or on a
# real one.
#
#   ./run.sh [framedemo|lampdemo] [--library FILE] [--serial DEVICE] [--prefix DIR]
#
#   --library FILE   install FILE as C:\KIV.dll instead of the stand-in (the camera's own library)
#   --serial DEVICE  map COM1 to this Linux serial device, e.g. /dev/ttyUSB0
#   --prefix DIR     use this Wine prefix instead of the project's own (build/windows/wineprefix);
#                    its C:\KIV.dll and, with --serial, its COM1 mapping are changed
#
# With a DISPLAY the window opens there for you to use. Without one it runs on a private Xvfb,
# works the window as a person would, saves a screenshot and prints the PNG's path.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

usage() {
  echo "usage: ./run.sh [framedemo|lampdemo] [--library FILE] [--serial DEVICE] [--prefix DIR]" >&2
  exit 2
}
fail() {
  echo "run.sh: $*" >&2
  exit 2
}

program=framedemo
library=""
device=""
prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    framedemo | lampdemo) program="$1"; shift ;;
    --library) [ $# -ge 2 ] || usage; library="$2"; shift 2 ;;
    --serial) [ $# -ge 2 ] || usage; device="$2"; shift 2 ;;
    --prefix) [ $# -ge 2 ] || usage; prefix="$2"; shift 2 ;;
    *) usage ;;
  esac
done

# Everything the user named is checked before anything starts.
if [ -n "$library" ]; then
  [ -f "$library" ] || fail "the camera library '$library' does not exist"
  [ -r "$library" ] || fail "the camera library '$library' cannot be read"
  library="$(cd "$(dirname "$library")" && pwd)/$(basename "$library")"
fi
if [ -n "$device" ]; then
  [ -e "$device" ] || fail "the serial device '$device' does not exist"
  [ -c "$device" ] || fail "'$device' is not a serial (character) device"
  if [ ! -r "$device" ] || [ ! -w "$device" ]; then
    fail "you may not open '$device'; add yourself to its group (ls -l $device shows it, usually dialout) and log in again"
  fi
fi
if [ -n "$prefix" ]; then
  [ -d "$prefix" ] || fail "the Wine prefix '$prefix' does not exist"
  prefix="$(cd "$prefix" && pwd)"
fi

case "$program" in
  framedemo) steps=(--click "Dump Frame" --wait-for "Image Dump Complete") ;;
  lampdemo) steps=(--click "Light On" --pause 500) ;;
esac

tools/setup.sh
build="$PWD/build/windows"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$program" kiv_standin uidriver >/dev/null

source tools/wine-env.sh
if [ -n "$prefix" ]; then
  export WINEPREFIX="$prefix" WINEDEBUG=-all
  [ -f "$prefix/system.reg" ] || fail "'$prefix' is not a Wine prefix"
  grep -q '^#arch=win32' "$prefix/system.reg" ||
    echo "run.sh: '$prefix' is not a 32-bit prefix; the programs may still run" >&2
else
  wine_use_prefix "$build/wineprefix"
fi
cp "${library:-$build/bin/KIV.dll}" "$WINEPREFIX/drive_c/KIV.dll"

ports='HKLM\Software\Wine\Ports'
if [ -n "$device" ]; then
  [ "$(id -u)" -ne 0 ] ||
    echo "run.sh: running as root; for everyday use, add your user to the device's group instead" >&2
  wine reg add "$ports" /v COM1 /t REG_SZ /d "$device" /f >/dev/null 2>&1
  wineserver -w
elif [ -z "$prefix" ]; then
  # The project's own prefix goes back to Wine's default COM1 when no device is named.
  wine reg delete "$ports" /v COM1 /f >/dev/null 2>&1 || true
  wineserver -w
fi

if [ -n "${DISPLAY:-}" ]; then
  wine "$build/bin/$program.exe"
  exit
fi

wine_start_display
trap 'wine_stop' EXIT
mkdir -p "$build/screenshots"
screenshot="$build/screenshots/$program.png"
rm -f "$screenshot"
wine "$build/bin/uidriver.exe" "$build/bin/$program.exe" "${steps[@]}" \
  --screenshot "$(winepath -w "$screenshot" 2>/dev/null)" >/dev/null
echo "$screenshot"
