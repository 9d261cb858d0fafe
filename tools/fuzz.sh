#!/usr/bin/env bash
# Fuzzes, each for a bounded time and both at once, the frame decoder (FUZZ_SECONDS, default 60)
# from the stream cases of its unit tests, and the reader of camera library files (half that
# time) from crafted library files. Fails on any finding; the input that caused it is left in
# build/fuzz/findings/NAME/ and belongs in that code's unit-test table once understood.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds="${FUZZ_SECONDS:-60}"
build="$PWD/build/fuzz"

cmake -S . -B "$build" -DFRAME_FUZZING=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

# fuzz WHAT FUZZER SEED_WRITER SECONDS MAX_LEN
fuzz() {
  local what="$1" fuzzer="$2" seed_writer="$3" time="$4" max_len="$5"
  local seeds="$build/seeds/$fuzzer" corpus="$build/corpus/$fuzzer"
  local findings="$build/findings/$fuzzer" log="$build/$fuzzer.log"
  rm -rf "$seeds" "$findings"
  mkdir -p "$seeds" "$corpus" "$findings"
  "$build/bin/$seed_writer" "$seeds"
  echo "fuzzing the $what for ${time} s"
  # A finding stops the run with a non-zero status. The report comes as one block, so that the
  # two fuzzers' lines do not interleave.
  if "$build/bin/$fuzzer" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$max_len" -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" "$seeds" >"$log" 2>&1; then
    printf '%s\nfuzzing the %s: no findings\n' \
      "$(grep -E '^(stat::number_of_executed_units|Done)' "$log" || true)" "$what"
  else
    printf '%s\nfuzzing the %s: a finding is in %s\n' "$(tail -n 40 "$log")" "$what" "$findings" >&2
    return 1
  fi
}

fuzz "frame decoder" frame_decoder_fuzz write_fuzz_seeds "$seconds" 40001 &
decoder=$!
fuzz "library file reader" library_reader_fuzz write_library_seeds \
  "$((seconds / 2 > 0 ? seconds / 2 : 1))" 65536 &
reader=$!
status=0
wait "$decoder" || status=1
wait "$reader" || status=1
exit "$status"
