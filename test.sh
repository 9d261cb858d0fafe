#!/usr/bin/env bash
# Runs every test: installs what is missing, checks the formatting, builds and tests natively,
# fuzzes the frame decoder and the library file reader, then builds the Windows executables and
# runs their tests under Wine (unit, library binding, end to end, recording, resources, package,
# soak) side by side, each entry in a Wine prefix and on a display of its own, together with the
# command-line tools as a user meets them (run.sh, framedump, the recording scripts, the user's
# close under a window manager). Each stage says how long it took (tools/test-timings.sh sorts
# them); each Windows entry's whole output is in build/windows/Testing/Temporary/LastTest.log.
#
# The Windows entries run on four platforms: this machine's Wine (Debian 12's 8.0) and Debian 13's
# Wine 10, each in a 32-bit and a 64-bit prefix. Wine 10 runs in a Debian 13 root that
# tools/wine10.sh makes once (about a minute, as root or through sudo) and keeps outside the
# checkout for every clone. ONE_WINE=1 ./test.sh leaves Wine 10 out of a quick local run; CI
# never does.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

wine10=ON
if [ "${ONE_WINE:-0}" = 1 ] && [ "${CI:-}" != true ]; then
  echo "test.sh: ONE_WINE=1: the Windows entries run under this machine's Wine alone" >&2
  wine10=OFF
fi

# A whole run takes about 4.6 GB of disk at its peak (measured: 4.0 GB in the build, 2.9 of them
# the four templates, and 0.6 GB of temporary files, the bats files' scratch prefixes among them).
# What the build already holds of its prefixes is reused or replaced. A run that starts without
# the room would fail late, in a hundred places at once: it stops at once instead.
run_needs_mb=5000
check_room() {
  local free_mb held_mb need_mb
  free_mb="$(df -Pm . | awk 'NR == 2 { print $4 }')"
  # (du fails for the folders a fresh clone lacks, and still counts the others.)
  held_mb="$({ du -smc build/windows/wine build/windows/wine10 build/windows/wineprefix \
    2>/dev/null || true; } | awk '$2 == "total" { print $1 }')"
  need_mb=$((run_needs_mb - ${held_mb:-0}))
  [ "$need_mb" -ge 1000 ] || need_mb=1000
  if [ "$free_mb" -lt "$need_mb" ]; then
    echo "test.sh: the checkout's disk has $free_mb MB free; a whole run needs about" \
      "$need_mb MB more there (its Wine prefixes, builds and scratch folders). Make room, then" \
      "run it again." >&2
    exit 1
  fi
}
check_room

# Every temporary file of the run lies in a folder of its own, removed at its end: the servers
# that Debian's Wine starts keep a folder in $TMPDIR that stays when they are ended, as every
# entry ends its own, and the run would leave hundreds of them behind.
TMPDIR="$(mktemp -d "${TMPDIR:-/tmp}/camera-demos-test.XXXXXX")"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

cores="$(nproc)"
# stage NAME COMMAND...: runs one stage of the run and says how long it took.
stage() {
  local name="$1" start="${EPOCHREALTIME/./}" status=0
  shift
  "$@" || status=$?
  local took=$((${EPOCHREALTIME/./} - start))
  printf 'test.sh: stage "%s" took %d.%d s\n' "$name" "$((took / 1000000))" \
    "$((took % 1000000 / 100000))"
  return "$status"
}

# The Windows entries mostly wait for the programs they drive, so more of them run at once than
# there are cores; each takes up to about 0.2 GB with its Wine session and display.
windows_test_jobs() {
  local available_mb
  available_mb="$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)"
  local by_memory=$((available_mb / 300)) by_cores=$((cores * 3))
  local jobs=$((by_memory < by_cores ? by_memory : by_cores))
  echo $((jobs > 2 ? jobs : 2))
}

native() {
  cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/native -j "$cores"
  ctest --test-dir build/native -j "$cores" --output-on-failure
}

# The template prefixes that the Windows entries copy (a 32-bit and a 64-bit one of each Wine)
# take about 20 s each to boot, and no build: they are made while the programs are built.
# The folder of the prefixes of one Wine (wine8, wine10) in the build.
prefixes_of() {
  if [ "$1" = wine10 ]; then
    echo "$PWD/build/windows/wine10"
  else
    echo "$PWD/build/windows/wine"
  fi
}

make_template() {
  local wines="$1" arch="$2" run=() folder
  folder="$(prefixes_of "$wines")"
  [ "$wines" != wine10 ] || run=(tools/wine10.sh run)
  if [ "$arch" = win32 ]; then folder+=/template; else folder+=/template64; fi
  "${run[@]}" env WINE_PREFIX_ARCH="$arch" bash -c \
    'source tools/wine-env.sh && wine_make_template "$1"' sh "$folder"
}

windows_build() {
  local templates=() platforms=(wine8) status=0 wines arch folder
  [ "$wine10" = OFF ] || platforms+=(wine10)
  for wines in "${platforms[@]}"; do
    for arch in win32 win64; do
      make_template "$wines" "$arch" &
      templates+=($!)
    done
  done
  cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release -DWINE10_ENTRIES="$wine10" >/dev/null &&
    cmake --build build/windows -j "$cores" || status=$?
  for template in "${templates[@]}"; do
    wait "$template" || status=$?
  done
  [ "$status" -eq 0 ] || return "$status"
  # The templates of one Wine hold the same 32-bit modules: one file for each, before the copies.
  for wines in "${platforms[@]}"; do
    folder="$(prefixes_of "$wines")"
    bash -c 'source tools/wine-env.sh && wine_share_unchanging_files "$@"' sh \
      "$folder"/template{,.plain} "$folder"/template64{,.plain}
  done
}

windows_tests() {
  ctest --test-dir build/windows -j "$(windows_test_jobs)" --output-on-failure
}

stage setup tools/setup.sh
[ "$wine10" = OFF ] || stage "wine 10 root" tools/wine10.sh make
stage format tools/check-format.sh
stage "native build and tests" native
if [ "$cores" -ge 4 ]; then
  # Each fuzzer keeps one core busy for its minute: with room to spare they run meanwhile, and
  # say what they found at the end.
  fuzz_log="$(mktemp)"
  stage fuzzing tools/fuzz.sh >"$fuzz_log" 2>&1 &
  fuzzing=$!
  status=0
  stage "windows build" windows_build && stage "windows tests" windows_tests || status=$?
  fuzz_status=0
  wait "$fuzzing" || fuzz_status=$?
  cat "$fuzz_log"
  rm -f "$fuzz_log"
  [ "$status" -eq 0 ] && [ "$fuzz_status" -eq 0 ]
else
  # On a small machine they would slow the build and the timing of the programs under test.
  stage fuzzing tools/fuzz.sh
  stage "windows build" windows_build
  stage "windows tests" windows_tests
fi
