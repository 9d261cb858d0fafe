#!/usr/bin/env bash
# Runs one of the programs under Wine on the stand-in camera (framedemo by default).
#
#   ./run.sh [framedemo|lampdemo]
#
# With a DISPLAY the window opens there for you to use. Without one it runs on a private Xvfb,
# works the window as a person would, saves a screenshot and prints the PNG's path.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
program="${1:-framedemo}"
case "$program" in
  framedemo) steps=(--click "Dump Frame" --wait-for "Image Dump Complete") ;;
  lampdemo) steps=(--click "Light On" --pause 500) ;;
  *) echo "usage: ./run.sh [framedemo|lampdemo]" >&2; exit 2 ;;
esac

tools/setup.sh
build="$PWD/build/windows"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$program" kiv_standin uidriver >/dev/null

source tools/wine-env.sh
wine_use_prefix "$build/wineprefix"
cp "$build/bin/KIV.dll" "$WINEPREFIX/drive_c/KIV.dll"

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
