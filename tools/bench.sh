#!/usr/bin/env bash
# Runs the benchmarks and prints their figures: the decoder natively (time per frame, and
# instructions per pixel counted by callgrind), then the programs under Wine.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
tools/setup.sh

echo "machine: $(nproc) cores, $(date -u +%Y-%m-%d)"
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$(nproc)" --target frame_decoder_benchmark decode_repeatedly \
  library_reader_benchmark >/dev/null
build/native/bin/frame_decoder_benchmark --benchmark_min_time=1
# The report on a camera library that cannot be used reads its file: the worst crafted files.
build/native/bin/library_reader_benchmark --benchmark_min_time=1

# One decode's instructions: the difference between 11 decodes and 1, divided by 10.
instructions() {
  local out
  out="$(mktemp)"
  valgrind --tool=callgrind --callgrind-out-file="$out" build/native/bin/decode_repeatedly "$1" \
    2>&1 | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
  rm -f "$out"
}
one=$(instructions 1)
eleven=$(instructions 11)
pixels=$((80 * 143))
awk -v a="$one" -v b="$eleven" -v p="$pixels" 'BEGIN {
  per = (b - a) / 10
  printf "decoder, full 80 x 143 frame: %d instructions per frame, %.1f per pixel (target <= 40)\n", per, per / p
}'

cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/windows -j "$(nproc)" --target windows_benchmarks >/dev/null
tools/wine-run.sh --prefix "$PWD/build/windows/wineprefix" build/windows/bin/windows_benchmarks.exe

# A warm headless ./run.sh to its screenshot, against the same work with the build and the
# prefix already in hand: uidriver under tools/wine-run.sh, on a private display.
seconds_of() {
  local start="$EPOCHREALTIME"
  "$@" >/dev/null 2>&1
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'
}
./run.sh >/dev/null 2>&1  # warm: built, prefix made
run_sh=() plain=()
for _ in 1 2 3; do
  run_sh+=("$(seconds_of ./run.sh)")
  plain+=("$(seconds_of tools/wine-run.sh --prefix "$PWD/build/windows/wineprefix" \
    build/windows/bin/uidriver.exe build/windows/bin/framedemo.exe --click "Dump Frame" \
    --wait-for "Image Dump Complete")")
done
echo "warm headless ./run.sh: ${run_sh[*]} s; the same under wine-run.sh alone: ${plain[*]} s"
