#!/usr/bin/env bats
# framedump as a user meets it, on the recording that the Windows tests made of a framedemo
# session (kept with the results of its entry: its dump and the picture area read from the
# screen in the same run).

setup_file() {
  export PROJECT="$(cd "$BATS_TEST_DIRNAME/../.." && pwd)"
  export FRAMEDUMP="$PROJECT/build/native/bin/framedump"
  export RECORDING="$PROJECT/build/windows/wine/recording_e2e_tests.results/recording_e2e_tests/recordings/framedemo"
}

setup() {
  SCRATCH="$(mktemp -d)"
}

teardown() {
  rm -rf "$SCRATCH"
}

@test "a recorded dump comes out as the picture framedemo showed on the screen" {
  run "$FRAMEDUMP" "$RECORDING/dump-0001.bin" "$SCRATCH/picture.png"
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" == *"result: complete"* ]]
  [[ "$output" == *"frame start: index 1"* ]]
  [[ "$output" == *"columns: 80"* ]]
  [[ "$output" == *"pixels: 11440"* ]]
  # Both are written by the same image writer from the same pixels: the files are the same.
  cmp "$SCRATCH/picture.png" "$RECORDING/picture-area.png"
}

@test "bad input gets a clear message and a failure exit" {
  head -c 40002 /dev/zero >"$SCRATCH/too-long.bin"
  head -c 100 /dev/zero >"$SCRATCH/short.bin"
  cp "$RECORDING/picture-area.png" "$SCRATCH/picture.bin"
  while IFS='|' read -r dump picture message; do
    run "$FRAMEDUMP" "$dump" "$picture"
    echo "framedump $dump $picture -> $status: $output"
    [ "$status" -ne 0 ]
    [[ "$output" == *"$message"* ]]
  done <<TABLE
$SCRATCH/none.bin|$SCRATCH/out.png|cannot read '$SCRATCH/none.bin': No such file or directory
$SCRATCH/too-long.bin|$SCRATCH/out.png|holds more than 40001 bytes; a frame dump holds 40001
/dev/zero|$SCRATCH/out.png|'/dev/zero' is not a regular file
$SCRATCH|$SCRATCH/out.png|'$SCRATCH' is not a regular file
$SCRATCH/short.bin|$SCRATCH/short.bin|is the dump itself; name another file for the picture
$SCRATCH/picture.bin|$SCRATCH/out.png|'$SCRATCH/picture.bin' is a PNG picture, not a frame dump
$SCRATCH/short.bin|$SCRATCH/no-such-folder/out.png|cannot write '$SCRATCH/no-such-folder/out.png': No such file or directory
TABLE
  # The dump named as its own picture is left as it was.
  [ "$(stat -c %s "$SCRATCH/short.bin")" -eq 100 ]
  run "$FRAMEDUMP" "$SCRATCH/short.bin"
  [ "$status" -ne 0 ]
  [[ "$output" == *"usage: framedump DUMP.bin PICTURE.png"* ]]
}

@test "--help prints the usage and succeeds" {
  run "$FRAMEDUMP" --help
  [ "$status" -eq 0 ]
  [[ "$output" == *"usage: framedump DUMP.bin PICTURE.png"* ]]
}

@test "a short dump decodes as the rest of a zero-filled buffer" {
  printf '\x00\x01\xc8\x0a\x14\x03' >"$SCRATCH/one-pixel.bin"
  run "$FRAMEDUMP" "$SCRATCH/one-pixel.bin" "$SCRATCH/one-pixel.png"
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" == *"short: 6 bytes, fewer than a dump's 40001; the rest is taken as zero"* ]]
  [[ "$output" == *"result: complete"* ]]
  [[ "$output" == *"frame end: index 5"* ]]
  [[ "$output" == *"pixels: 1"* ]]
}

@test "the picture goes only into a new file or over a PNG, never over a recording's files" {
  head -c 40001 /dev/zero >"$SCRATCH/dump-0001.bin"
  head -c 40001 /dev/urandom >"$SCRATCH/dump-0002.bin"
  printf '1 CAM_Init port=43 4F 4D 31 00 -> 1\n' >"$SCRATCH/calls.log"
  ln "$SCRATCH/dump-0001.bin" "$SCRATCH/hard-link.bin"
  mkfifo "$SCRATCH/fifo"
  mkdir "$SCRATCH/folder"
  while IFS='|' read -r picture message; do
    cp "$SCRATCH/dump-0002.bin" "$SCRATCH/dump-0002.before"
    run timeout 10 "$FRAMEDUMP" "$SCRATCH/dump-0001.bin" "$picture"
    echo "framedump dump-0001.bin $picture -> $status: $output"
    [ "$status" -eq 1 ]
    [[ "$output" == *"$message"* ]]
  done <<TABLE
$SCRATCH/dump-0002.bin|'$SCRATCH/dump-0002.bin' exists and is no PNG picture; it is left as it is
$SCRATCH/calls.log|'$SCRATCH/calls.log' exists and is no PNG picture
$SCRATCH/./dump-0001.bin|is the dump itself
$SCRATCH/hard-link.bin|is the dump itself
$SCRATCH/fifo|'$SCRATCH/fifo' is no regular file
$SCRATCH/folder|'$SCRATCH/folder' is no regular file
/dev/null|'/dev/null' is no regular file
TABLE
  # Nothing was touched.
  cmp "$SCRATCH/dump-0002.bin" "$SCRATCH/dump-0002.before"
  [ "$(cat "$SCRATCH/calls.log")" = "1 CAM_Init port=43 4F 4D 31 00 -> 1" ]
  cmp "$SCRATCH/dump-0001.bin" <(head -c 40001 /dev/zero)

  # A PNG, even one named otherwise, is what framedump writes itself: it is replaced.
  run "$FRAMEDUMP" "$SCRATCH/dump-0001.bin" "$SCRATCH/first.png"
  [ "$status" -eq 0 ]
  cp "$SCRATCH/first.png" "$SCRATCH/picture.dat"
  printf '\x00\x01\xc8\x0a\x14\x03' >"$SCRATCH/one-pixel.bin"
  run "$FRAMEDUMP" "$SCRATCH/one-pixel.bin" "$SCRATCH/picture.dat"
  echo "$output"
  [ "$status" -eq 0 ]
  if cmp -s "$SCRATCH/picture.dat" "$SCRATCH/first.png"; then false; fi
}

# The same command for Windows users who record, in the package: under Wine, a recorded dump
# gives the same PNG as the Linux build, and bad input gets the same refusals.
@test "framedump.exe on Windows gives the same picture and the same refusals" {
  load ../build-prefix
  use_own_prefix framedump.bats
  local exe="$PROJECT/build/windows/bin/framedump.exe"
  windows() { printf 'Z:%s' "${1//\//\\}"; }
  cp "$RECORDING/dump-0001.bin" "$SCRATCH/dump-0001.bin"
  run "$FRAMEDUMP" "$SCRATCH/dump-0001.bin" "$SCRATCH/linux.png"
  [ "$status" -eq 0 ]
  local linux_output="$output"
  DISPLAY= run wine "$exe" "$(windows "$SCRATCH/dump-0001.bin")" "$(windows "$SCRATCH/windows.png")"
  echo "$output"
  [ "$status" -eq 0 ]
  cmp "$SCRATCH/linux.png" "$SCRATCH/windows.png"
  # The same report, but for the picture's path as each system spells it.
  [ "$(tr -d '\r' <<<"$output" | grep -v '^picture:')" = "$(grep -v '^picture:' <<<"$linux_output")" ]

  head -c 40001 /dev/urandom >"$SCRATCH/dump-0002.bin"
  cp "$SCRATCH/dump-0002.bin" "$SCRATCH/dump-0002.before"
  head -c 40002 /dev/zero >"$SCRATCH/too-long.bin"
  cp "$SCRATCH/linux.png" "$SCRATCH/picture.bin"
  mkdir "$SCRATCH/folder"
  while IFS='|' read -r dump picture message; do
    DISPLAY= run wine "$exe" "$dump" "$picture"
    echo "framedump.exe $dump $picture -> $status: $output"
    [ "$status" -eq 1 ]
    [[ "$output" == *"$message"* ]]
  done <<TABLE
$(windows "$SCRATCH/dump-0001.bin")|$(windows "$SCRATCH/dump-0002.bin")|exists and is no PNG picture; it is left as it is
$(windows "$SCRATCH/dump-0001.bin")|$(windows "$SCRATCH/./dump-0001.bin")|is the dump itself
$(windows "$SCRATCH/dump-0001.bin")|$(windows "$SCRATCH/folder")|is no regular file
$(windows "$SCRATCH/dump-0001.bin")|NUL|is no regular file
$(windows "$SCRATCH/none.bin")|$(windows "$SCRATCH/out.png")|none.bin': File not found
$(windows "$SCRATCH/too-long.bin")|$(windows "$SCRATCH/out.png")|holds more than 40001 bytes
$(windows "$SCRATCH/folder")|$(windows "$SCRATCH/out.png")|is not a regular file
$(windows "$SCRATCH/picture.bin")|$(windows "$SCRATCH/out.png")|is a PNG picture, not a frame dump
TABLE
  cmp "$SCRATCH/dump-0002.bin" "$SCRATCH/dump-0002.before"

  # A folder named in letters of no one code page, as a profile folder may be: read and written
  # whole, with the same picture.
  local folder="$SCRATCH/Łukasz-日本"
  mkdir "$folder"
  cp "$RECORDING/dump-0001.bin" "$folder/dump-0001.bin"
  DISPLAY= LC_ALL=C.UTF-8 run wine "$exe" "$(windows "$folder/dump-0001.bin")" \
    "$(windows "$folder/picture.png")"
  echo "$output"
  [ "$status" -eq 0 ]
  cmp "$SCRATCH/linux.png" "$folder/picture.png"
  [[ "$output" == *"picture: $(windows "$folder/picture.png") (161 x 145)"* ]]
}
