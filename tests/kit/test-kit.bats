#!/usr/bin/env bats
# The Windows test kit as a user meets it: unpacked into a folder whose name has spaces and a
# letter outside ASCII, in a fresh prefix whose C:\KIV.dll holds a library that no test harness
# put there (as a PC with the camera's own library has), and run with its one command.

# Sets the prefix's C:\ (its folder $1) up as a PC with a camera library of its own: whatever a
# cut case left there goes, folders too (the runner's copy of the kit among them), and a library
# that no test harness put is at C:\KIV.dll, its bytes kept in the file $2 to compare.
a_pc_with_its_own_library() {
  rm -rf "$1"/KIV-tests-* "$1"/KIV-kept-by-the-tests-* "$1/KIV-camera.dll" \
    "$1/KIV-found-after-the-tests"
  head -c 4096 /dev/urandom >"$1/KIV.dll"
  cp "$1/KIV.dll" "$2"
}

setup() {
  load ../build-prefix
  use_own_prefix test-kit.bats
  DRIVE_C="$WINEPREFIX/drive_c"
  a_pc_with_its_own_library "$DRIVE_C" "$BATS_TEST_TMPDIR/camera-library"
  KIT_FOLDER="$DRIVE_C/users/Public/Test Kit ß"
  rm -rf "$KIT_FOLDER"
  mkdir -p "$KIT_FOLDER"
  (cd "$KIT_FOLDER" && cmake -E tar xf "$PROJECT/build/windows/camera-demos-1.00-win32-tests.zip")
  RUNNER='C:\users\Public\Test Kit ß\camera-demos-1.00-win32-tests\run-tests.exe'
}

teardown() {
  end_wine_of_prefix || true
  rm -rf "$KIT_FOLDER"
}

# A run of the runner, for five minutes at the most (the longest run here takes about one): one
# that hangs ends with status 124, and the teardown names what still runs.
within_bound() {
  timeout -k 10 300 "$@"
}

# The Wine programs (and the server) running on this file's prefix: a process id a line.
wine_of_prefix() {
  local pid
  for pid in $(wine_processes_with "WINEPREFIX=$WINEPREFIX"); do
    [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == *wine* ]] && echo "$pid"
  done
  true
}

# Waits for the background process $1 to end, for $2 seconds at the most, and keeps its exit
# status in END_STATUS; fails, naming what still runs on the prefix, when it has not ended by then.
wait_for_end() {
  for _ in $(seq $(($2 * 10))); do
    if ! kill -0 "$1" 2>/dev/null; then
      END_STATUS=0
      wait "$1" || END_STATUS=$?
      return 0
    fi
    sleep 0.1
  done
  echo "process $1 still runs after $2 s"
  end_wine_of_prefix || true
  return 1
}

# Ends every Wine program of this file's prefix and its server, as a power cut would. A program
# that was starting at that moment finds no server and starts one of its own, which lives on
# with the program: the kill is made again for those. What still runs after three kills (a
# program of Wine's own caught as it started, seen once: rpcss.exe) is named and killed, so that
# it holds no output of the test's and no file of the prefix's; only one that outlives that
# fails the test.
end_wine_of_prefix() {
  local left attempt
  for attempt in 1 2 3; do
    wineserver -k >/dev/null 2>&1 || true
    for _ in $(seq 100); do
      left="$(wine_of_prefix)"
      [ -n "$left" ] || return 0
      sleep 0.1
    done
  done
  echo "still running on the prefix after three kills of its server, killed now:"
  local pid
  for pid in $left; do
    echo "  $pid $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")"
  done
  kill -KILL $left 2>/dev/null || true
  for _ in $(seq 50); do
    [ -n "$(wine_of_prefix)" ] || return 0
    sleep 0.1
  done
  echo "and still running after that: $(wine_of_prefix)"
  return 1
}

@test "the kit's runner runs its suites, reports, and leaves the camera's library as it was" {
  # %TEMP% as the user's is: the suites' files go into a folder of the run's own there.
  local temp="$DRIVE_C/users/$(id -un)/Temp" temp_before
  mkdir -p "$temp"
  rm -rf "$temp"/camera-demos-tests-*
  temp_before="$(ls -A "$temp")"
  DISPLAY= run within_bound wine "$RUNNER" --suite windows_unit_tests --suite standin_library_tests
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" == *"Windows will open and be clicked for about 1 minute"* ]]
  [[ "$output" == *"A camera library was at C:\\KIV.dll; it is kept aside and put back."* ]]
  [[ "$output" == *"windows_unit_tests: passed"* ]]
  [[ "$output" == *"standin_library_tests: passed"* ]]
  [ "$(printf '%s\n' "$output" | tr -d '\r' | grep -c '^2 passed, 0 failed$')" -eq 1 ]
  [[ "$(printf '%s\n' "$output" | tr -d '\r' | tail -n 1)" == "results: "* ]]
  cmp "$DRIVE_C/KIV.dll" "$BATS_TEST_TMPDIR/camera-library"
  [ ! -e "$DRIVE_C/KIV-tests-own-this-drive.txt" ]
  [ ! -e "$DRIVE_C/KIV-tests-kept.txt" ]
  local results=("$KIT_FOLDER"/camera-demos-1.00-win32-tests/results-*)
  [ -s "${results[0]}/windows_unit_tests.xml" ]
  # A program that a test left running, holding C:\KIV.dll (which Windows, unlike Wine, will not
  # let the runner delete under it), ended with its suite, before the put-back.
  [[ "$output" == *"LeftRunning"* ]] || grep -q "LeftRunning" "${results[0]}/standin_library_tests.log"
  [ -z "$(programs_of_prefix_named holds_the_library)" ]
  echo "%TEMP% after the run: $(ls -A "$temp")"
  [ "$(ls -A "$temp")" = "$temp_before" ]
}

# A failed check names its source file as tests/e2e/..., not by the build machine's folder.
@test "no program of the kit names the folder it was built from" {
  local kit="$KIT_FOLDER/camera-demos-1.00-win32-tests"
  grep -l "tests/e2e/RecordingTest.cpp" "$kit"/*.exe
  run grep -l -F "$PROJECT/" "$kit"/*.exe "$kit"/*.dll
  echo "$output"
  [ "$status" -eq 1 ]
}

@test "--help says how to run one suite or one test, and --list names the suites" {
  DISPLAY= run within_bound wine "$RUNNER" --help
  [ "$status" -eq 0 ]
  [[ "$output" == *"--suite NAME"* ]]
  [[ "$output" == *"--test FILTER"* ]]
  DISPLAY= run within_bound wine "$RUNNER" --list
  [ "$status" -eq 0 ]
  [[ "$output" == *"framedemo_e2e_tests: framedemo_e2e_tests.exe"* ]]
  DISPLAY= run within_bound wine "$RUNNER" --suite no_such_suite
  [ "$status" -eq 2 ]
  [[ "$output" == *"there is no suite 'no_such_suite'"* ]]
  [[ "$(DISPLAY= wine "$RUNNER" --help)" == *"--benchmark"* ]]
  DISPLAY= run within_bound wine "$RUNNER" --benchmark --suite crash_tests
  [ "$status" -eq 2 ]
  [[ "$output" == *"--benchmark runs the benchmarks alone"* ]]
  cmp "$DRIVE_C/KIV.dll" "$BATS_TEST_TMPDIR/camera-library"
}

# A runner killed during a suite (a power cut, Task Manager): its next start puts the camera's
# library back first, and says so.
@test "a runner killed during a suite puts the library back at its next start" {
  # (3>&-: no program of the run may hold the test's own output once it is killed.)
  DISPLAY= wine "$RUNNER" --suite framedemo_e2e_tests >"$BATS_TEST_TMPDIR/first.out" 2>&1 3>&- &
  for _ in $(seq 300); do
    grep -q "framedemo_e2e_tests: running" "$BATS_TEST_TMPDIR/first.out" 2>/dev/null && break
    sleep 0.1
  done
  [ -e "$DRIVE_C/KIV-kept-by-the-tests-1.dll" ]
  # The kit's folder has a letter outside ASCII: the suites run from the runner's copy in C:\.
  [ -d "$DRIVE_C/KIV-tests-kit-run" ]
  end_wine_of_prefix
  wait || true
  DISPLAY= run within_bound wine "$RUNNER" --suite windows_unit_tests
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" == *"An earlier run of the tests was cut off"* ]]
  [[ "$output" == *"The copy of the kit that it ran from, C:\\KIV-tests-kit-run, is removed."* ]]
  cmp "$DRIVE_C/KIV.dll" "$BATS_TEST_TMPDIR/camera-library"
  [ ! -e "$DRIVE_C/KIV-tests-kit-run" ]
}

# Killed at other moments too: as it starts, while it keeps the library, between suites, while it
# puts the library back. Whatever the moment, the next start leaves the library byte-identical.
@test "a runner killed at any moment leaves the library as it was after its next start" {
  local delay
  for delay in 0.3 0.6 1 1.5 2 2.5; do
    DISPLAY= wine "$RUNNER" --suite windows_unit_tests --suite crash_tests \
      >"$BATS_TEST_TMPDIR/first.out" 2>&1 3>&- &
    sleep "$delay"
    end_wine_of_prefix
    wait || true
    DISPLAY= run within_bound wine "$RUNNER" --suite windows_unit_tests
    echo "killed after $delay s; the next run -> $status:"
    echo "$output"
    [ "$status" -eq 0 ]
    cmp "$DRIVE_C/KIV.dll" "$BATS_TEST_TMPDIR/camera-library"
    [ ! -e "$DRIVE_C/KIV-tests-kept.txt" ]
    [ ! -e "$DRIVE_C/KIV-tests-own-this-drive.txt" ]
    [ ! -e "$DRIVE_C/KIV-tests-kit-run" ]
  done
}

# A kit unpacked without one of its files (a library the stand-in tests load): the suite that
# needs it fails, the report names the test that failed, and the camera's library is put back.
@test "a failing suite is named with its failed tests, and the library is still put back" {
  rm "$KIT_FOLDER/camera-demos-1.00-win32-tests/KIV_without_close.dll"
  DISPLAY= run within_bound wine "$RUNNER" --suite standin_library_tests --test '*MissingLibrary*'
  echo "$output"
  [ "$status" -eq 1 ]
  local report
  report="$(printf '%s\n' "$output" | tr -d '\r')"
  [[ "$report" == *"standin_library_tests: FAILED, 1 of 1 tests (see standin_library_tests.log)"* ]]
  [[ "$report" == *$'\n'"  failed: StandInLibraryTest.MissingLibraryAndMissingFunctionAreReportedByName"$'\n'* ]]
  [ "$(printf '%s\n' "$report" | grep -c '^0 passed, 1 failed$')" -eq 1 ]
  cmp "$DRIVE_C/KIV.dll" "$BATS_TEST_TMPDIR/camera-library"
}

# Results named by the user: another run's folder is reused, a file in its place is refused
# before anything changes.
@test "--results names the results folder, and a file in its place changes nothing" {
  local chosen="$DRIVE_C/users/Public/kit results"
  rm -rf "$chosen"
  DISPLAY= run within_bound wine "$RUNNER" --suite windows_unit_tests --results 'C:\users\Public\kit results'
  [ "$status" -eq 0 ]
  [[ "$(printf '%s\n' "$output" | tr -d '\r' | tail -n 1)" == 'results: C:\users\Public\kit results' ]]
  [ -s "$chosen/windows_unit_tests.xml" ]
  rm -rf "$chosen"
  touch "$chosen"
  DISPLAY= run within_bound wine "$RUNNER" --suite windows_unit_tests --results 'C:\users\Public\kit results'
  echo "$output"
  [ "$status" -eq 2 ]
  [[ "$output" == *"cannot be made"*"Nothing was changed."* ]]
  [ ! -e "$DRIVE_C/KIV-tests-kept.txt" ]
  cmp "$DRIVE_C/KIV.dll" "$BATS_TEST_TMPDIR/camera-library"
  rm -f "$chosen"
}

# A standard user, who cannot create a file in C:\ (as rights.bats makes one: C:\ of the prefix
# read-only to its owner, and Wine in a user namespace as a user other than root). The runner
# asks for the rights once; Wine has no UAC and starts the asked-for runner as the same user,
# which has no rights either and says so; its words reach the user's window; nothing in C:\
# changes.
@test "without the rights, the runner asks for them once, and refused changes nothing" {
  [ "$(id -u)" -eq 0 ] || skip "needs root to run Wine as another user in a user namespace"
  local before
  before="$(ls -l --time-style=full-iso "$DRIVE_C")"
  chmod 0555 "$DRIVE_C"
  run unshare --user --map-user=1000 --map-group=1000 env USER=root LOGNAME=root DISPLAY= \
    sh -c 'wine "$1" --suite windows_unit_tests </dev/null; status=$?; wineserver -k; exit $status' \
    sh "$RUNNER"
  chmod 0755 "$DRIVE_C"
  echo "$output"
  [ "$status" -eq 2 ]
  [ "$(printf '%s\n' "$output" | grep -c 'Asking for them')" -eq 1 ]
  [[ "$output" == *"this window has not got them either"*"Nothing was changed."* ]]
  if grep -qi "denied" <<<"$output"; then false; fi
  [ "$(ls -l --time-style=full-iso "$DRIVE_C")" = "$before" ]
  cmp "$DRIVE_C/KIV.dll" "$BATS_TEST_TMPDIR/camera-library"
  # The report of the refused run is the one thing it leaves, in the kit's own folder.
  local results=("$KIT_FOLDER"/camera-demos-1.00-win32-tests/results-*)
  [ "${#results[@]}" -eq 1 ]
  grep -q "this window has not got them either" "${results[0]}/report.txt"
}

# A kit unpacked where the user may not write (a read-only folder, as a standard user meets one
# under Program Files): no results folder can be made there, and nothing else changes.
@test "a kit folder that cannot be written is refused before anything changes" {
  [ "$(id -u)" -eq 0 ] || skip "needs root to run Wine as another user in a user namespace"
  local folder="$KIT_FOLDER/camera-demos-1.00-win32-tests"
  chmod 0555 "$folder"
  run unshare --user --map-user=1000 --map-group=1000 env USER=root LOGNAME=root DISPLAY= \
    sh -c 'wine "$1" --suite windows_unit_tests </dev/null; status=$?; wineserver -k; exit $status' \
    sh "$RUNNER"
  chmod 0755 "$folder"
  echo "$output"
  [ "$status" -eq 2 ]
  [[ "$output" == *"cannot be made"*"unpack the kit into a folder you may write in, or name another with --results. Nothing was changed."* ]]
  [ ! -e "$DRIVE_C/KIV-tests-kept.txt" ]
  [ ! -e "$DRIVE_C/KIV-tests-own-this-drive.txt" ]
  cmp "$DRIVE_C/KIV.dll" "$BATS_TEST_TMPDIR/camera-library"
  if ls -d "$folder"/results-* 2>/dev/null; then false; fi
}

# The platform most users have: the zip unpacked into a 64-bit prefix of its own, where the
# 32-bit programs meet their system modules in SysWOW64, and the suites that judge module paths
# (crash reports, the diagnosis of a library that cannot be used) run from it, the crashing test
# programs ending at once whatever the prefix's crash settings.
@test "unpacked into a 64-bit prefix with crash settings as wineboot left them, the suites that judge module paths pass" {
  export WINE_PREFIX_ARCH=win64
  wine_use_prefix_copy "$PROJECT/build/windows/wine/template64" \
    "$PROJECT/build/windows/wine/test-kit.bats-wow64"
  wine_lock_prefix test-kit.bats "test-kit.bats-wow64: another run is using the prefix; waiting"
  local drive_c="$WINEPREFIX/drive_c"
  [ -d "$drive_c/windows/syswow64" ]
  a_pc_with_its_own_library "$drive_c" "$BATS_TEST_TMPDIR/camera-library-64"
  local kit="$drive_c/users/Public/Test Kit 64"
  rm -rf "$kit"
  mkdir -p "$kit"
  (cd "$kit" && cmake -E tar xf "$PROJECT/build/windows/camera-demos-1.00-win32-tests.zip")
  # The crash settings of a prefix that wineboot made, as a user's is: Wine's debugger starts at
  # a crash, in both views of the registry, and shows its dialog. The runner turns it off for the
  # run and puts it back.
  # `wine reg` is the 32-bit reg.exe here: /reg:64 names the 64-bit programs' view.
  local aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' view
  for view in /reg:32 /reg:64; do
    DISPLAY= wine reg add "$aedebug" /v Debugger /t REG_SZ /d 'winedbg --auto %ld %ld' /f "$view"
  done
  DISPLAY= wine reg delete 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /f || true
  DISPLAY= run within_bound wine 'C:\users\Public\Test Kit 64\camera-demos-1.00-win32-tests\run-tests.exe' \
    --suite crash_tests --suite standin_library_tests
  wineserver -k >/dev/null 2>&1 || true
  echo "$output"
  local debuggers=()
  for view in /reg:32 /reg:64; do
    debuggers+=("$(DISPLAY= wine reg query "$aedebug" /v Debugger "$view" | tr -d '\r' | grep Debugger)")
    DISPLAY= wine reg add "$aedebug" /v Debugger /t REG_SZ /d '' /f "$view"
  done
  DISPLAY= wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
  wineserver -w
  printf 'after the run: %s\n' "${debuggers[@]}"
  [ "$status" -eq 0 ]
  [[ "${debuggers[0]}" == *"REG_SZ    winedbg --auto %ld %ld" ]]
  [[ "${debuggers[1]}" == *"REG_SZ    winedbg --auto %ld %ld" ]]
  [[ "$output" == *", 64-bit Windows, "* ]]
  [ "$(printf '%s\n' "$output" | tr -d '\r' | grep -c '^2 passed, 0 failed$')" -eq 1 ]
  cmp "$drive_c/KIV.dll" "$BATS_TEST_TMPDIR/camera-library-64"
  rm -rf "$kit"
}

# A filter that no test of a suite matches runs nothing there: such a suite is named apart, not
# counted as passed, and a run where nothing ran is no success.
@test "suites where no test matches --test are named apart and counted neither way" {
  DISPLAY= run within_bound wine "$RUNNER" --suite windows_unit_tests --suite crash_tests --test '*NoSuchTest*'
  echo "$output"
  [ "$status" -eq 1 ]
  local report
  report="$(printf '%s\n' "$output" | tr -d '\r')"
  [[ "$report" == *"windows_unit_tests: ran no test (none matches --test *NoSuchTest*)"* ]]
  [[ "$report" == *$'\n'"ran no test, not counted: windows_unit_tests, crash_tests"$'\n'* ]]
  [ "$(printf '%s\n' "$report" | grep -c '^0 passed, 0 failed$')" -eq 1 ]
  [[ "$report" != *"passed, 0 tests"* ]]
  cmp "$DRIVE_C/KIV.dll" "$BATS_TEST_TMPDIR/camera-library"
}

# A results folder that is there but cannot be written in (another user's) is refused before
# anything runs, instead of every suite failing for want of its log.
@test "a results folder that cannot be written in is refused before anything changes" {
  [ "$(id -u)" -eq 0 ] || skip "needs root to run Wine as another user in a user namespace"
  local chosen="$DRIVE_C/users/Public/read-only results"
  rm -rf "$chosen"
  mkdir -p "$chosen"
  chmod 0555 "$chosen"
  run unshare --user --map-user=1000 --map-group=1000 env USER=root LOGNAME=root DISPLAY= \
    sh -c 'wine "$1" --suite windows_unit_tests --results "$2" </dev/null; status=$?; wineserver -k; exit $status' \
    sh "$RUNNER" 'C:\users\Public\read-only results'
  chmod 0755 "$chosen"
  echo "$output"
  [ "$status" -eq 2 ]
  [[ "$output" == *"cannot be written in"*"Nothing was changed."* ]]
  [[ "$output" != *"FAILED"* ]]
  [ -z "$(ls -A "$chosen")" ]
  [ ! -e "$DRIVE_C/KIV-tests-kept.txt" ]
  cmp "$DRIVE_C/KIV.dll" "$BATS_TEST_TMPDIR/camera-library"
  rm -rf "$chosen"
}

# The session ends (a logoff, a shutdown, as Wine's wineboot --end-session tells every window of
# the session) while a suite runs: the suite is ended and the camera's library is back before the
# session goes, not at the runner's next start.
@test "a logoff while a suite runs puts the camera's library back at once" {
  wine_start_display
  wine "$RUNNER" --suite framedemo_e2e_tests >"$BATS_TEST_TMPDIR/run.out" 2>&1 3>&- &
  local runner=$!
  for _ in $(seq 300); do
    grep -q "framedemo_e2e_tests: running" "$BATS_TEST_TMPDIR/run.out" 2>/dev/null && break
    sleep 0.1
  done
  [ -e "$DRIVE_C/KIV-kept-by-the-tests-1.dll" ]
  timeout 60 wine wineboot --end-session
  # Well inside the suite's own time: only the session's end can have put it back.
  cmp "$DRIVE_C/KIV.dll" "$BATS_TEST_TMPDIR/camera-library"
  [ ! -e "$DRIVE_C/KIV-kept-by-the-tests-1.dll" ]
  [ ! -e "$DRIVE_C/KIV-tests-kept.txt" ]
  [ ! -e "$DRIVE_C/KIV-tests-own-this-drive.txt" ]
  [ ! -e "$DRIVE_C/KIV-tests-kit-run" ]
  # The runner says how the run ended before the session's end lets it go: the suite that was
  # cut is named, nothing is counted, and the run is no success.
  wait_for_end "$runner" 60
  local report
  report="$(tr -d '\r' <"$BATS_TEST_TMPDIR/run.out")"
  echo "$report"
  echo "exit status $END_STATUS"
  wine_stop
  [[ "$report" == *"run-tests: the session is ending; the run stops here."* ]]
  [[ "$report" == *$'\n'"interrupted, not counted: framedemo_e2e_tests"$'\n'* ]]
  [[ "$report" == *$'\n'"0 passed, 0 failed"$'\n'* ]]
  [ "$END_STATUS" -ne 0 ]
}
