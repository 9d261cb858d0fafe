#!/usr/bin/env bats
# record-on.cmd and record-off.cmd run by a standard user, who cannot create a file in C:\ but
# can change one that is there: C:\ of the prefix is made read-only to its owner, and Wine runs
# in a user namespace as a user other than root (root would write anyway). A probe file left
# by an interrupted run is there and writable. The scripts must see that the rights are missing,
# show none of the system's own refusals, change nothing in C:\, and hand a local copy of the
# package to the administrator's window. The window itself (UAC, PowerShell) Wine has not.

setup() {
  load ../build-prefix
  use_own_prefix rights.bats
  DRIVE_C="$WINEPREFIX/drive_c"
  TEMP_FOLDER="$DRIVE_C/users/root/Temp"
  # Unpacked where a user has it: a folder name with an apostrophe and spaces.
  PACKAGE="$DRIVE_C/users/O'Brien/Downloads/camera demos"
  mkdir -p "$PACKAGE"
  cp "$BIN/recording.exe" "$BIN/record-on.cmd" "$BIN/record-off.cmd" "$BIN/KIV_recorder.dll" \
    "$PACKAGE/"
  cp "$BIN/KIV.dll" "$DRIVE_C/KIV.dll"
  rm -rf "$DRIVE_C/KIV-camera.dll" "$DRIVE_C"/KIV-record-rights*
  printf 'left' >"$DRIVE_C/KIV-record-rights.tmp"
  rm -rf "$TEMP_FOLDER"/camera-demos-recording-*
  wineserver -k >/dev/null 2>&1 || true
}

teardown() {
  chmod 0755 "$DRIVE_C"
  rm -rf "$DRIVE_C/users/O'Brien" \
    "$TEMP_FOLDER"/camera-demos-recording-*
  rm -f "$DRIVE_C/KIV-record-rights.tmp"
  cp "$BIN/KIV.dll" "$DRIVE_C/KIV.dll"
}

# Runs a script of the package as a standard user would, its output in $output.
run_as_standard_user() {
  local script="C:\\users\\O'Brien\\Downloads\\camera demos\\$1"
  chmod 0555 "$DRIVE_C"
  if [ "$(id -u)" -eq 0 ]; then
    run unshare --user --map-user=1000 --map-group=1000 env USER=root LOGNAME=root DISPLAY= \
      sh -c 'wine cmd /c "$1" </dev/null; status=$?; wineserver -k; exit $status' sh "$script"
  else
    run env DISPLAY= sh -c 'wine cmd /c "$1" </dev/null; status=$?; wineserver -k; exit $status' \
      sh "$script"
  fi
  chmod 0755 "$DRIVE_C"
  echo "$1: $status: $output"
}

@test "without the rights to create files in C:\\, nothing there changes and a local copy is elevated" {
  before="$(ls -l --time-style=full-iso "$DRIVE_C")"
  for script in record-on.cmd record-off.cmd; do
    run_as_standard_user "$script"
    [ "$status" -eq 1 ]
    [[ "$output" == *"Changing files in C:\\ needs administrator rights. Asking for them..."* ]]
    [[ "$output" == *"Nothing was changed"* ]]
    # The probe's own refusal is not shown, and the probe file left from before fooled nothing.
    if grep -qi "denied" <<<"$output"; then false; fi
    [[ "$output" != *"Recording is"* ]]
    [ "$(ls -l --time-style=full-iso "$DRIVE_C")" = "$before" ]
    [ "$(cat "$DRIVE_C/KIV-record-rights.tmp")" = left ]
    cmp "$DRIVE_C/KIV.dll" "$BIN/KIV.dll"
    [ ! -e "$DRIVE_C/KIV-camera.dll" ]
  done
  # The administrator's window ran from a copy on the local disk, which goes once it has ended.
  [[ "$output" == *"The window that has them does the rest"* ]]
  if ls -d "$TEMP_FOLDER"/camera-demos-recording-* 2>/dev/null; then false; fi
}
