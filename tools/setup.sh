#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine: the native toolchain with GoogleTest,
# the MinGW-w64 i686 cross compiler, 32-bit Wine and Xvfb, and debootstrap for the root of the
# second Wine (tools/wine10.sh). Quiet and quick when all is present.
set -euo pipefail
# A Ctrl+C ends the setup where it is. Without the trap, one that comes as a check below ends
# makes that package seem missing to bash, which goes on to install it (seconds of apt-get).
trap 'exit 130' INT TERM

packages=(
  cmake make g++ googletest libgtest-dev libbenchmark-dev valgrind
  clang libclang-rt-14-dev
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 gcc-mingw-w64-x86-64-win32
  wine wine32:i386 wine64
  xvfb socat x11-utils libstb-dev bats openbox xdotool
  locales fonts-wqy-microhei python3-yaml debootstrap
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Japanese, Chinese and Korean text under Wine: WenQuanYi Micro Hei has the glyphs of all three
# in 1.6 MB (Noto CJK would take 57 MB, VL Gothic has Japanese alone). The Japanese locale lets
# the tests run a Wine session under it; Wine takes the locale only from one the system has.
ensure_japanese_locale() {
  locale -a 2>/dev/null | grep -qix 'ja_JP.utf8' ||
    as_root localedef -i ja_JP -c -f UTF-8 ja_JP.UTF-8
}

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ "${#missing[@]}" -eq 0 ]; then
  ensure_japanese_locale
  exit 0
fi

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
ensure_japanese_locale
