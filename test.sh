#!/usr/bin/env bash
# Runs every test: installs what is missing, checks the formatting, builds and tests natively,
# fuzzes the frame decoder for a minute, then builds the Windows executables and runs their
# tests under Wine (unit, library binding, end to end, recording, resources, package, soak), and
# last tries run.sh and framedump as a user would.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

tools/setup.sh
tools/check-format.sh

cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/native -j "$(nproc)"
ctest --test-dir build/native -j "$(nproc)" --output-on-failure

tools/fuzz.sh

cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/windows -j "$(nproc)"
# Verbose, so that the measured timings the end-to-end tests print are in the log.
ctest --test-dir build/windows --output-on-failure --verbose
# The command-line tools as a user meets them: run.sh, and framedump on the recording the
# Windows tests just made; and the user's close under a window manager.
bats tests/run-sh tests/framedump tests/window-manager tests/recording-scripts
