#!/usr/bin/env bats
# A test program that installs libraries at C:\KIV.dll, started on its own (not through
# tools/wine-run.sh) on a machine whose C:\KIV.dll holds a library no test harness set up there,
# as a PC with the camera's own library does: it refuses, says why, fails, and leaves the file
# as it was.

setup() {
  load ../build-prefix
  use_own_prefix camera-library-guard.bats
  rm -f "$WINEPREFIX/drive_c/KIV-tests-own-this-drive.txt"
  head -c 4096 /dev/urandom >"$WINEPREFIX/drive_c/KIV.dll"
  cp "$WINEPREFIX/drive_c/KIV.dll" "$BATS_TEST_TMPDIR/camera-library"
}

teardown() {
  wineserver -k >/dev/null 2>&1 || true
}

@test "a test program leaves a camera library it did not put at C:\\KIV.dll alone" {
  for suite in lampdemo_e2e_tests recording_scripts_tests; do
    DISPLAY= run wine "$BIN/$suite.exe" --gtest_filter='*' --gtest_brief=1
    echo "$suite -> $status: $output"
    [ "$status" -ne 0 ]
    [[ "$output" == *"it may be your camera's own library, so the test leaves it alone and fails"* ]]
    cmp "$WINEPREFIX/drive_c/KIV.dll" "$BATS_TEST_TMPDIR/camera-library"
    [ ! -e "$WINEPREFIX/drive_c/KIV-camera.dll" ]
  done
}

# A mark that a run of the test kit left when it was cut off names a runner that is gone: it gives
# no test program the right to change C:\KIV.dll.
@test "a mark left by a cut-off run of the kit lets no test program touch C:\\KIV.dll" {
  printf 'The test kit set C:\\KIV.dll up for its tests; it puts back what was there.\r\nrun-tests process 999999 created 1\r\n' \
    >"$WINEPREFIX/drive_c/KIV-tests-own-this-drive.txt"
  DISPLAY= run wine "$BIN/lampdemo_e2e_tests.exe" --gtest_filter='*' --gtest_brief=1
  echo "$status: $output"
  [ "$status" -ne 0 ]
  [[ "$output" == *"was left by a run of the test kit that is over"* ]]
  cmp "$WINEPREFIX/drive_c/KIV.dll" "$BATS_TEST_TMPDIR/camera-library"
  [ ! -e "$WINEPREFIX/drive_c/KIV-camera.dll" ]
}
