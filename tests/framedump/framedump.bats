#!/usr/bin/env bats
# framedump as a user meets it, on the recording that the Windows tests made of a framedemo
# session (build/windows/bin/recordings/framedemo: its dump and the picture area read from the
# screen in the same run).

setup_file() {
  export PROJECT="$(cd "$BATS_TEST_DIRNAME/../.." && pwd)"
  export FRAMEDUMP="$PROJECT/build/native/bin/framedump"
  export RECORDING="$PROJECT/build/windows/bin/recordings/framedemo"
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
