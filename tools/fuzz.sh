#!/usr/bin/env bash
# Fuzzes the frame decoder for a bounded time (FUZZ_SECONDS, default 60), starting from the
# stream cases of the unit tests. Fails on any finding; the input that caused it is left in
# build/fuzz/findings/ and belongs in the decoder's unit-test table once understood.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds="${FUZZ_SECONDS:-60}"
build="$PWD/build/fuzz"

cmake -S . -B "$build" -DFRAME_FUZZING=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

rm -rf "$build/seeds" "$build/findings"
mkdir -p "$build/seeds" "$build/corpus" "$build/findings"
"$build/bin/write_fuzz_seeds" "$build/seeds"

echo "fuzzing the frame decoder for ${seconds} s"
# A finding stops the run with a non-zero status.
if "$build/bin/frame_decoder_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=40001 -print_final_stats=1 \
    -artifact_prefix="$build/findings/" "$build/corpus" "$build/seeds" \
    >"$build/fuzz.log" 2>&1; then
  grep -E '^(stat::number_of_executed_units|Done)' "$build/fuzz.log" || true
  echo "fuzzing: no findings"
else
  tail -n 40 "$build/fuzz.log"
  echo "fuzzing: a finding is in $build/findings" >&2
  exit 1
fi
