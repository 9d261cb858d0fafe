#!/usr/bin/env bash
# Builds the Windows test kit, build/windows/camera-demos-VERSION-win32-tests.zip, and nothing
# else: no test runs. For a build machine that hands the kit to Windows PCs on its own.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
tools/setup.sh
cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/windows -j "$(nproc)" --target windows_test_kit
ls build/windows/camera-demos-*-win32-tests.zip
