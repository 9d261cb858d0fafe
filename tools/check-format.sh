#!/usr/bin/env bash
# Fails when a C++ source differs from the committed clang-format style.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
[ "${#sources[@]}" -eq 0 ] || clang-format --dry-run --Werror "${sources[@]}"
