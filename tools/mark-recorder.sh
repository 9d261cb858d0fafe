#!/bin/sh
# Writes the recording library's marker line into its header, where the DOS stub was:
#
#   mark-recorder.sh LIBRARY.dll "MARKER"
#
# The recording scripts tell the recording library from any other file with cmd's `find`, which
# reads a file as text lines. A line that ends before the marker starts keeps it clear of the
# bytes around it, and in the header nothing but the fixed DOS header comes before it: no
# Ctrl-Z or other byte that a text reader may take for the end of the file. The DOS stub is a
# program for MS-DOS, which never runs a Windows library; the loader skips it.
set -eu
library="$1"
marker="$2"
stub_start=64
fail() {
  echo "mark-recorder.sh: $library: $*" >&2
  exit 1
}
[ "$(head -c 2 "$library")" = MZ ] || fail "no MZ header"
pe_header_start="$(od -An -tu4 -j60 -N4 "$library" | tr -d ' ')"
line_length=$((${#marker} + 4))
[ $((stub_start + line_length)) -le "$pe_header_start" ] ||
  fail "the DOS stub has $((pe_header_start - stub_start)) bytes; the marker line needs $line_length"
head -c $((pe_header_start - stub_start)) /dev/zero |
  dd of="$library" bs=1 seek="$stub_start" conv=notrunc status=none
printf '\r\n%s\r\n' "$marker" | dd of="$library" bs=1 seek="$stub_start" conv=notrunc status=none
