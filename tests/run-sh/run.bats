#!/usr/bin/env bats
# run.sh as a user meets it: wrong arguments, paths relative to where it is run, broken
# displays and libraries, and two runs at once. The Windows build has been made before.

setup_file() {
  export PROJECT="$(cd "$BATS_TEST_DIRNAME/../.." && pwd)"
  export BUILD="$PROJECT/build/windows"
}

setup() {
  unset DISPLAY
  SCRATCH="$(mktemp -d)"
}

teardown() {
  rm -rf "$SCRATCH"
}

# Each line of the table on standard input, "ARGUMENTS|MESSAGE": run.sh with those arguments
# stops at once with exit code 2 and says MESSAGE.
expect_refusals() {
  while IFS='|' read -r arguments message; do
    # shellcheck disable=SC2086
    run "$PROJECT/run.sh" $arguments
    echo "run.sh $arguments -> $status: $output"
    [ "$status" -eq 2 ]
    [[ "$output" == *"$message"* ]]
  done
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

# The README's build command on a folder run.sh has configured (or the other way round) names
# the toolchain file again; that is no warning.
@test "the README's configure on a configured build folder warns of nothing" {
  cd "$PROJECT"
  run cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" != *"CMake Warning"* ]]
}

@test "a display that cannot be opened is reported" {
  DISPLAY=:97 run "$PROJECT/run.sh"
  echo "$output"
  [ "$status" -eq 2 ]
  [[ "$output" == *"cannot open the display ':97'"* ]]
}

@test "relative --library and --prefix are taken from the folder the command runs in" {
  cd "$PROJECT/.."
  here="$(basename "$PROJECT")"
  cp "$BUILD/bin/KIV.dll" "$SCRATCH/camera.dll"
  relative_library="$(realpath --relative-to=. "$SCRATCH/camera.dll")"
  run "$here/run.sh" --library "$relative_library" --prefix "$here/build/windows/wineprefix"
  echo "$output"
  [ "$status" -eq 0 ]
  png="$(printf '%s\n' "$output" | grep '\.png$')"
  [ -s "$png" ]
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ]
}

@test "--east-asian-fonts adds the font and its replacements to the user's own prefix only" {
  cp -a "$BUILD/wineprefix" "$SCRATCH/own-prefix"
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

# As a terminal's Ctrl+C does, the signal goes to run.sh's whole process group, Wine and Xvfb
# included, at each stage of a run: while the programs are built, while the prefix is made,
# while the program runs, and while a session is recorded. Each time the run ends as
# interrupted, and the next run works.
@test "Ctrl+C at each stage of a headless run ends it as interrupted, and the next run works" {
  while IFS='|' read -r stage prepare arguments marker pause more; do
    eval "$prepare"
    # A background job of a script starts with SIGINT ignored, so perl (always there on Debian)
    # gives it back its default and a process group of its own, as a terminal's job has.
    # shellcheck disable=SC2086
    KIV_DUMP_DELAY_MS=30000 perl -e '$SIG{INT} = "DEFAULT"; setpgrp(0, 0); exec @ARGV' \
      "$PROJECT/run.sh" $arguments >"$SCRATCH/run.out" 2>&1 &
    local pid=$!
    for _ in $(seq 1200); do
      grep -q -- "$marker" "$SCRATCH/run.out" && break
      sleep 0.1
    done
    sleep "$pause"
    kill -INT -- -"$pid"
    local status=0
    wait "$pid" || status=$?
    echo "$stage -> $status:"
    cat "$SCRATCH/run.out"
    [ "$status" -eq 130 ]
    grep -q "run.sh: interrupted" "$SCRATCH/run.out"
    if [ -n "$more" ]; then grep -qF -- "$more" "$SCRATCH/run.out"; fi
    ! grep -q "X connection" "$SCRATCH/run.out"
  done <<TABLE
build|touch "$PROJECT/framedemo/FrameWindow.cpp"||building the Windows programs|1|
prefix|rm -f "$BUILD/wineprefix/.made"||preparing the Wine prefix|3|
program|||starting framedemo under Wine|4|
recording||--record $SCRATCH/session --library $BUILD/bin/KIV.dll|recording into|5|the recording in $SCRATCH/session is incomplete
TABLE
  run "$PROJECT/run.sh"
  echo "$output"
  [ "$status" -eq 0 ]
}

@test "headless, a message box of the camera library's own is told apart and answered" {
  KIV_SHOW_BOX="Camera found on COM1" run "$PROJECT/run.sh"
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" == *'the camera library showed a message box of its own, "Camera library":'* ]]
  [[ "$output" == *"Camera found on COM1"* ]]
  [[ "$output" == *".png"* ]]
}

@test "a prefix whose system folder is gone is made anew" {
  rm "$BUILD/wineprefix/drive_c/windows/system32/kernel32.dll"
  run "$PROJECT/run.sh"
  echo "$output"
  [ "$status" -eq 0 ]
  [ -f "$BUILD/wineprefix/drive_c/windows/system32/kernel32.dll" ]
}

@test "--prefix works with --record and --replay headless" {
  cp -a "$BUILD/wineprefix" "$SCRATCH/own-prefix"
  rm -f "$SCRATCH/own-prefix/wineserver"
  run "$PROJECT/run.sh" --prefix "$SCRATCH/own-prefix" --record "$SCRATCH/session" \
    --library "$BUILD/bin/KIV.dll"
  echo "$output"
  [ "$status" -eq 0 ]
  grep -q "CAM_ClosePort" "$SCRATCH/session/calls.log"
  run "$PROJECT/run.sh" --prefix "$SCRATCH/own-prefix" --replay "$SCRATCH/session"
  echo "$output"
  [ "$status" -eq 0 ]
}

@test "an error box instead of the window is printed, with its screenshot and the exit code" {
  run "$PROJECT/run.sh" --library "$BUILD/bin/KIV_64bit.dll"
  echo "$output"
  [ "$status" -eq 1 ]
  [[ "$output" == *"is a 64-bit library; these programs need the camera's 32-bit library."* ]]
  [[ "$output" == *"exit code 1"* ]]
  png="$(printf '%s\n' "$output" | grep '\.png$')"
  [ -s "$png" ]
}

@test "two headless runs at once both finish with their own screenshot" {
  "$PROJECT/run.sh" >"$SCRATCH/first.out" 2>&1 &
  first=$!
  "$PROJECT/run.sh" lampdemo >"$SCRATCH/second.out" 2>&1 &
  second=$!
  wait "$first" && first_status=0 || first_status=$?
  wait "$second" && second_status=0 || second_status=$?
  cat "$SCRATCH/first.out" "$SCRATCH/second.out"
  [ "$first_status" -eq 0 ]
  [ "$second_status" -eq 0 ]
  first_png="$(grep '\.png$' "$SCRATCH/first.out")"
  second_png="$(grep '\.png$' "$SCRATCH/second.out")"
  [ -s "$first_png" ]
  [ -s "$second_png" ]
  [ "$first_png" != "$second_png" ]
}

@test "a session recorded headless through the recording library replays the same" {
  run "$PROJECT/run.sh" --record "$SCRATCH/session" --library "$BUILD/bin/KIV.dll"
  echo "$output"
  [ "$status" -eq 0 ]
  [ -s "$SCRATCH/session/dump-0001.bin" ]
  grep -q "CAM_DumpFrame zero=1 -> 1 took=.* dump=dump-0001.bin" "$SCRATCH/session/calls.log"
  recorded="$(printf '%s\n' "$output" | grep '\.png$')"

  run "$PROJECT/run.sh" --replay "$SCRATCH/session"
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" == *"replaying $SCRATCH/session"* ]]
  [ -s "$(printf '%s\n' "$output" | grep '\.png$')" ]
  [ -s "$recorded" ]
}

@test "recording and replaying check what they are given" {
  expect_refusals <<TABLE
--record $SCRATCH/r|--record needs --library
--record $SCRATCH/r --replay $SCRATCH/r --library $BUILD/bin/KIV.dll|--record and --replay do not go together
--replay $SCRATCH|holds no recording (no calls.log)
--replay $SCRATCH --library $BUILD/bin/KIV.dll|--replay runs on the stand-in
TABLE
}

# Each broken recording is named by --replay before anything starts, from the recording of a
# framedemo session that the Windows tests made.
# The breaks must not depend on the recorded stamps and waits, which vary from run to run: two
# lines may share a millisecond, and a call may take one.
@test "a broken recording gets its reason from --replay at once" {
  local recordings="$BUILD/bin/recordings"
  while IFS='|' read -r name break_it message; do
    local session=framedemo
    [ "$name" != lampdemo-session ] || session=lampdemo
    rm -rf "$SCRATCH/$name"
    cp -r "$recordings/$session" "$SCRATCH/$name"
    (cd "$SCRATCH/$name" && eval "$break_it")
    SECONDS=0
    run "$PROJECT/run.sh" framedemo --replay "$SCRATCH/$name"
    echo "$name -> $status in ${SECONDS} s: $output"
    [ "$status" -eq 2 ]
    [[ "$output" == *"$message"* ]]
    [ "$SECONDS" -le 5 ]
  done <<TABLE
dump-missing|rm dump-0001.bin|lacks dump-0001.bin, which line
dump-cut-short|truncate -s 20000 dump-0001.bin|dump-0001.bin' holds 20000 bytes; a dump holds 40001
dump-too-long|truncate -s 50000 dump-0001.bin|dump-0001.bin' holds 50000 bytes; a dump holds 40001
dump-lines-removed|sed -i '/CAM_DumpFrame/d' calls.log|has 1 CAM_Ping and 0 CAM_DumpFrame calls
empty-log|: >calls.log|calls.log' holds no calls: there is nothing to replay
begin-lines-only|grep ' begin' calls.log >only && head -n 2 only >calls.log|holds no calls: there is nothing to replay
reordered-log|{ tail -n +2 calls.log; head -n 1 calls.log; } >moved && mv moved calls.log|are out of order at line 8
garbage-line|echo 'this is no call' >>calls.log|is no call line: 'this is no call'
long-wait|sed -i '0,/took=[0-9]*ms/s//took=600000ms/' calls.log|took 600000 ms when recorded, longer than the 10000 ms a replay waits; replay it with KIV_REPLAY_TIMING=0
lampdemo-session|true|was recorded with lampdemo (CAM_TrackLight calls)
TABLE
}

# A recording that ends inside a call (the recorded library crashed there) replays up to that
# call, and the call crashes again: the window shows the program's own crash report.
@test "a session that ended in a crash replays up to the crash and shows the report" {
  cp -r "$BUILD/bin/recordings/framedemo" "$SCRATCH/crashed"
  sed -i '/CAM_DumpFrame zero=/Q' "$SCRATCH/crashed/calls.log"
  run timeout 120 "$PROJECT/run.sh" framedemo --replay "$SCRATCH/crashed"
  echo "$output"
  [ "$status" -eq 1 ]
  [[ "$output" == *"ended inside CAM_DumpFrame, which never returned"* ]]
  [[ "$output" == *"crashed in CAM_DumpFrame"* ]]
  [[ "$output" == *"the program ended with exit code 1"* ]]
}

# The line the recording library writes where it had to stop, just after the log's last line:
# its stamps count from the machine's start, so a fixed stamp would be out of order on a
# machine that has been up long enough.
append_stop_line() {
  local last
  last="$(tail -n 1 calls.log | cut -d ' ' -f 1)"
  printf '%s recorder: recording stopped here; a line could not be written (system error 32)\r\n' \
    "$((last + 1))" >>calls.log
}

# A recording that was cut (no close of the port at its end) or that the recording library had to
# stop is named incomplete before the replay starts, which goes up to where it ends.
@test "a cut or stopped recording is named incomplete and replays up to its end" {
  while IFS='|' read -r name break_it message; do
    rm -rf "$SCRATCH/$name"
    cp -r "$BUILD/bin/recordings/framedemo" "$SCRATCH/$name"
    (cd "$SCRATCH/$name" && eval "$break_it")
    run timeout 120 "$PROJECT/run.sh" framedemo --replay "$SCRATCH/$name"
    echo "$name -> $status: $output"
    [ "$status" -eq 0 ]
    [[ "$output" == *"$message"* ]]
  done <<TABLE
cut|sed -i '/CAM_ClosePort/d' calls.log|is incomplete: it ends at line 6, before the program closed the camera
stopped|sed -i '/CAM_ClosePort/d' calls.log && append_stop_line|is incomplete: the recording library stopped at line 7
TABLE
}

# A folder whose name has characters outside ASCII is recorded into and replayed from.
@test "a session records into and replays from a folder named in any characters" {
  local folder="$SCRATCH/unicode-ß日本"
  run timeout 120 "$PROJECT/run.sh" framedemo --library "$BUILD/bin/KIV.dll" --record "$folder"
  echo "$output"
  [ "$status" -eq 0 ]
  [ -s "$folder/calls.log" ]
  [ "$(stat -c %s "$folder/dump-0001.bin")" -eq 40001 ]
  grep -q 'CAM_ClosePort -> 1' "$folder/calls.log"
  KIV_REPLAY_TIMING=0 run timeout 120 "$PROJECT/run.sh" framedemo --replay "$folder"
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" != *"message box of its own"* ]]
  [ -s "$(printf '%s\n' "$output" | grep '\.png$')" ]
}

# The advice of the long-wait refusal works: without the recorded pace the same recording runs.
@test "a recording with a long wait replays with KIV_REPLAY_TIMING=0" {
  cp -r "$BUILD/bin/recordings/framedemo" "$SCRATCH/slow"
  sed -i '0,/took=[0-9]*ms/s//took=600000ms/' "$SCRATCH/slow/calls.log"
  KIV_REPLAY_TIMING=0 run timeout 120 "$PROJECT/run.sh" framedemo --replay "$SCRATCH/slow"
  echo "$output"
  [ "$status" -eq 0 ]
  [ -s "$(printf '%s\n' "$output" | grep '\.png$')" ]
}

# A large log is checked in one pass, and says what it does meanwhile.
@test "a 100 MB recording gets its answer within 10 s" {
  cp -r "$BUILD/bin/recordings/framedemo" "$SCRATCH/large"
  local line
  line="$(grep -m1 'CAM_Ping -> ' "$SCRATCH/large/calls.log" | tr -d '\r')"
  # 100 MB of late pings, then a broken line at the end: every line is read before the answer.
  awk -v line="${line#* }" 'BEGIN { for (i = 0; i < 2600000; i++) print "99999999999 " line }' \
    >>"$SCRATCH/large/calls.log"
  echo 'this is no call' >>"$SCRATCH/large/calls.log"
  [ "$(stat -c %s "$SCRATCH/large/calls.log")" -gt 100000000 ]
  SECONDS=0
  run "$PROJECT/run.sh" framedemo --replay "$SCRATCH/large"
  echo "$status in ${SECONDS} s: $output"
  [ "$status" -eq 2 ]
  [[ "$output" == *"checking the recording ("* ]]
  [[ "$output" == *"is no call line: 'this is no call'"* ]]
  [ "$SECONDS" -le 10 ]
}

@test "with a DISPLAY the window is the user's, and --record records until it is closed" {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$SCRATCH/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$SCRATCH/display" ] && break; sleep 0.05; done
  display=":$(head -n 1 "$SCRATCH/display")"
  DISPLAY="$display" timeout 120 "$PROJECT/run.sh" --record "$SCRATCH/session" \
    --library "$BUILD/bin/KIV.dll" >"$SCRATCH/run.out" 2>&1 &
  run_sh=$!
  for _ in $(seq 600); do
    grep -q "CAM_Init" "$SCRATCH/session/calls.log" 2>/dev/null && break
    sleep 0.1
  done
  # The user closes the window: a close request, as the taskbar sends. On a busy machine the
  # first request may come before the window is there to take it: ask again until the run ends.
  for _ in $(seq 30); do
    sleep 1
    kill -0 "$run_sh" 2>/dev/null || break
    WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all DISPLAY="$display" wine taskkill /im \
      framedemo.exe >/dev/null 2>&1 || true
  done
  wait "$run_sh" && status=0 || status=$?
  # Whatever happened, no program of this test may hold the prefix for the next one.
  WINEPREFIX="$BUILD/wineprefix" wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb"
  cat "$SCRATCH/run.out" "$SCRATCH/session/calls.log"
  [ "$status" -eq 0 ]
  grep -q "CAM_Init port=43 4F 4D 31 00 -> 1" "$SCRATCH/session/calls.log"
  [ "$(tail -n 1 "$SCRATCH/session/calls.log" | cut -d' ' -f2)" = "CAM_ClosePort" ]
}
