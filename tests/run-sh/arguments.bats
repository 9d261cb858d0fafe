#!/usr/bin/env bats
# run.sh as a user meets it: wrong arguments and options, paths relative to where it is run, a
# display that cannot be opened. The Windows build has been made before.

load run-sh

setup_file() {
  use_own_prefix run-sh-arguments
}

# Each wrong argument is named in the message, and nothing starts.
@test "wrong arguments are named and stop the run" {
  mkdir "$SCRATCH/a-folder" "$SCRATCH/not-a-prefix"
  expect_refusals <<TABLE
foo|unknown argument 'foo'
--libary x.dll|unknown argument '--libary'
--library|--library needs a value
--library a.dll --library b.dll|--library is given twice
--serial /dev/ttyS0 --serial /dev/ttyS1|--serial is given twice
--prefix a --prefix b|--prefix is given twice
framedemo lampdemo|the program is named twice
--east-asian-fonts|--east-asian-fonts is for your own --prefix
--prefix a --east-asian-fonts --east-asian-fonts|--east-asian-fonts is given twice
--library $SCRATCH/none.dll|the camera library '$SCRATCH/none.dll' does not exist
--library $SCRATCH/a-folder|the camera library '$SCRATCH/a-folder' is a folder, not a file
--serial $SCRATCH/ttyNone|the serial device '$SCRATCH/ttyNone' does not exist
--serial $SCRATCH/a-folder|is not a serial (character) device
--serial /dev/null|'/dev/null' is no terminal, so it is no serial port
--prefix $SCRATCH/none|the Wine prefix '$SCRATCH/none' does not exist
--prefix $SCRATCH/not-a-prefix|is not a Wine prefix
--record $SCRATCH/session --library $BUILD/bin/KIV_recorder.dll|is the recording library itself; name the camera's library
TABLE
}

@test "--help explains each option in a line of its own" {
  run "$PROJECT/run.sh" --help
  echo "$output"
  [ "$status" -eq 0 ]
  for option in --library --serial --prefix --east-asian-fonts --record --replay; do
    printf '%s\n' "$output" | grep -q "^ *$option "
  done
}

# The documented build command (docs/building-for-windows.md) on a folder run.sh has configured
# (or the other way round) names the toolchain file again; that is no warning.
@test "the documented configure on a configured build folder warns of nothing" {
  cd "$PROJECT"
  run cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" != *"CMake Warning"* ]]
}

# A display by a path in the test's own folder, where no X server can be: a display number could
# be another entry's Xvfb at that moment.
@test "a display that cannot be opened is reported" {
  local nowhere="$BATS_TEST_TMPDIR/no-x-server-here:0"
  DISPLAY="$nowhere" run "$PROJECT/run.sh"
  echo "$output"
  [ "$status" -eq 2 ]
  [[ "$output" == *"cannot open the display '$nowhere'"* ]]
}

@test "relative --library and --prefix are taken from the folder the command runs in" {
  cd "$PROJECT/.."
  here="$(basename "$PROJECT")"
  cp "$BUILD/bin/KIV.dll" "$SCRATCH/camera.dll"
  relative_library="$(realpath --relative-to=. "$SCRATCH/camera.dll")"
  run "$here/run.sh" --library "$relative_library" \
    --prefix "$(realpath --relative-to=. "$PREFIX")"
  echo "$output"
  [ "$status" -eq 0 ]
  png="$(printf '%s\n' "$output" | grep '\.png$')"
  [ -s "$png" ]
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]
}

@test "--east-asian-fonts adds the font and its replacements to the user's own prefix only" {
  cp -a "$PREFIX" "$SCRATCH/own-prefix"
  rm -f "$SCRATCH/own-prefix/wineserver" "$SCRATCH/own-prefix/drive_c/windows/Fonts/wqy-microhei.ttc"
  sed -i '/Fonts\\\\Replacements/,/^$/d' "$SCRATCH/own-prefix/user.reg"
  [ -z "$(grep Replacements "$SCRATCH/own-prefix/user.reg")" ]
  run "$PROJECT/run.sh" --prefix "$SCRATCH/own-prefix" --east-asian-fonts
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" == *"adding the Japanese, Chinese and Korean font"* ]]
  [ -s "$SCRATCH/own-prefix/drive_c/windows/Fonts/wqy-microhei.ttc" ]
  grep -q '"MS UI Gothic"="WenQuanYi Micro Hei"' "$SCRATCH/own-prefix/user.reg"
}

@test "recording and replaying check what they are given" {
  expect_refusals <<TABLE
--record $SCRATCH/r|--record needs --library
--record $SCRATCH/r --replay $SCRATCH/r --library $BUILD/bin/KIV.dll|--record and --replay do not go together
--replay $SCRATCH|holds no recording (no calls.log)
--replay $SCRATCH --library $BUILD/bin/KIV.dll|--replay runs on the stand-in
TABLE
}
