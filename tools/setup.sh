#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine: the native toolchain with GoogleTest,
# the MinGW-w64 i686 cross compiler, 32-bit Wine and Xvfb. Quiet and quick when all is present.
set -euo pipefail

packages=(
  cmake make g++ googletest libgtest-dev libbenchmark-dev valgrind
  clang libclang-rt-14-dev
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 gcc-mingw-w64-x86-64-win32
  wine wine32:i386 wine64
  xvfb socat x11-utils libstb-dev bats
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

echo "setup: installing Wine and the cross compiler (one time, about a minute)" >&2
log="$(mktemp)"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
if ! { as_root apt-get update -qq &&
  as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "setup: installing ${missing[*]} failed (see above)" >&2
  exit 1
fi
rm -f "$log"
