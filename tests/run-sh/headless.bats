#!/usr/bin/env bats
# run.sh runs headless as a user meets it, and with a display: message boxes of the camera
# library's own and of the program, a session recorded and replayed, a folder named in any
# characters, a user's own prefix, two runs at once on one prefix. Each run here names the
# file's own prefix.

load run-sh

setup_file() {
  use_own_prefix run-sh-headless
}

@test "headless, a message box of the camera library's own is told apart and answered" {
  KIV_SHOW_BOX="Camera found on COM1" run "$PROJECT/run.sh" --prefix "$PREFIX"
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" == *'the camera library showed a message box of its own, "Camera library":'* ]]
  [[ "$output" == *"Camera found on COM1"* ]]
  [[ "$output" == *".png"* ]]
}

@test "--prefix works with --record and --replay headless" {
  cp -a "$PREFIX" "$SCRATCH/own-prefix"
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
  run "$PROJECT/run.sh" --prefix "$PREFIX" --library "$BUILD/bin/KIV_64bit.dll"
  echo "$output"
  [ "$status" -eq 1 ]
  [[ "$output" == *"is a 64-bit library; these programs need the camera's 32-bit library."* ]]
  [[ "$output" == *"exit code 1"* ]]
  png="$(printf '%s\n' "$output" | grep '\.png$')"
  [ -s "$png" ]
}

@test "a session recorded headless through the recording library replays the same" {
  run "$PROJECT/run.sh" --prefix "$PREFIX" --record "$SCRATCH/session" \
    --library "$BUILD/bin/KIV.dll"
  echo "$output"
  [ "$status" -eq 0 ]
  [ -s "$SCRATCH/session/dump-0001.bin" ]
  grep -q "CAM_DumpFrame zero=1 -> 1 took=.* dump=dump-0001.bin" "$SCRATCH/session/calls.log"
  recorded="$(printf '%s\n' "$output" | grep '\.png$')"

  run "$PROJECT/run.sh" --prefix "$PREFIX" --replay "$SCRATCH/session"
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" == *"replaying $SCRATCH/session"* ]]
  [ -s "$(printf '%s\n' "$output" | grep '\.png$')" ]
  [ -s "$recorded" ]
}

# A --record DIR that cannot take the session's log itself (its calls.log is a folder, or holds
# a recording) gets the session in the numbered folder run.sh names, and what was there stays.
@test "--record into a folder whose calls.log is taken says where the session went" {
  mkdir -p "$SCRATCH/taken/calls.log" "$SCRATCH/taken/session-2"
  run timeout 120 "$PROJECT/run.sh" --prefix "$PREFIX" framedemo \
    --library "$BUILD/bin/KIV.dll" --record "$SCRATCH/taken"
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" == *"run.sh: $SCRATCH/taken/calls.log is a folder, so $SCRATCH/taken cannot take this session's log; it stays as it is, and this session goes into $SCRATCH/taken/session-3"* ]]
  [ -d "$SCRATCH/taken/calls.log" ]
  grep -q 'CAM_ClosePort -> 1' "$SCRATCH/taken/session-3/calls.log"
}

# A folder whose name has characters outside ASCII is recorded into and replayed from.
@test "a session records into and replays from a folder named in any characters" {
  local folder="$SCRATCH/unicode-ß日本"
  run timeout 120 "$PROJECT/run.sh" --prefix "$PREFIX" framedemo \
    --library "$BUILD/bin/KIV.dll" --record "$folder"
  echo "$output"
  [ "$status" -eq 0 ]
  [ -s "$folder/calls.log" ]
  [ "$(stat -c %s "$folder/dump-0001.bin")" -eq 40001 ]
  grep -q 'CAM_ClosePort -> 1' "$folder/calls.log"
  KIV_REPLAY_TIMING=0 run timeout 120 "$PROJECT/run.sh" --prefix "$PREFIX" framedemo \
    --replay "$folder"
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" != *"message box of its own"* ]]
  [ -s "$(printf '%s\n' "$output" | grep '\.png$')" ]
}

@test "with a DISPLAY the window is the user's, and --record records until it is closed" {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$SCRATCH/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$SCRATCH/display" ] && break; sleep 0.05; done
  display=":$(head -n 1 "$SCRATCH/display")"
  DISPLAY="$display" timeout 120 "$PROJECT/run.sh" --prefix "$PREFIX" \
    --record "$SCRATCH/session" --library "$BUILD/bin/KIV.dll" >"$SCRATCH/run.out" 2>&1 &
  run_sh=$!
  for _ in $(seq 600); do
    grep -q "CAM_Init" "$SCRATCH/session/calls.log" 2>/dev/null && break
    sleep 0.1
  done
  # The user closes the window: a close request, as the taskbar sends. On a busy machine the
  # first request may come before the window is there to take it: ask again until the port is
  # closed (each request starts a Wine program, which would hold run.sh's wait for the prefix).
  for _ in $(seq 60); do
    grep -q "CAM_ClosePort" "$SCRATCH/session/calls.log" && break
    kill -0 "$run_sh" 2>/dev/null || break
    WINEPREFIX="$PREFIX" WINEDEBUG=-all DISPLAY="$display" wine taskkill /im \
      framedemo.exe >/dev/null 2>&1 || true
    sleep 0.5
  done
  wait "$run_sh" && status=0 || status=$?
  # Whatever happened, no program of this test may hold the prefix for the next one.
  WINEPREFIX="$PREFIX" wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb"
  cat "$SCRATCH/run.out" "$SCRATCH/session/calls.log"
  [ "$status" -eq 0 ]
  grep -q "CAM_Init port=43 4F 4D 31 00 -> 1" "$SCRATCH/session/calls.log"
  [ "$(tail -n 1 "$SCRATCH/session/calls.log" | cut -d' ' -f2)" = "CAM_ClosePort" ]
}

# A prefix is one run's at a time: a second run that finds it in use says so and waits while
# the first runs (here through a slow dump), then runs. Each gets its own screenshot.
@test "two headless runs at once take the prefix in turn, each with its own screenshot" {
  KIV_DUMP_DELAY_MS=8000 "$PROJECT/run.sh" --prefix "$PREFIX" >"$SCRATCH/first.out" 2>&1 &
  first=$!
  for _ in $(seq 600); do
    grep -q "starting framedemo under Wine" "$SCRATCH/first.out" && break
    sleep 0.1
  done
  "$PROJECT/run.sh" --prefix "$PREFIX" lampdemo >"$SCRATCH/second.out" 2>&1 &
  second=$!
  for _ in $(seq 600); do
    grep -q "another run.sh is using" "$SCRATCH/second.out" && break
    sleep 0.1
  done
  local second_meanwhile first_running=false
  second_meanwhile="$(cat "$SCRATCH/second.out")"
  ! kill -0 "$first" 2>/dev/null || first_running=true
  wait "$first" && first_status=0 || first_status=$?
  wait "$second" && second_status=0 || second_status=$?
  cat "$SCRATCH/first.out" "$SCRATCH/second.out"
  [[ "$second_meanwhile" == *"run.sh: another run.sh is using $PREFIX; waiting"* ]]
  [[ "$second_meanwhile" != *"starting lampdemo under Wine"* ]]
  "$first_running"
  [ "$first_status" -eq 0 ]
  [ "$second_status" -eq 0 ]
  first_png="$(grep '\.png$' "$SCRATCH/first.out")"
  second_png="$(grep '\.png$' "$SCRATCH/second.out")"
  [ -s "$first_png" ]
  [ -s "$second_png" ]
  [ "$first_png" != "$second_png" ]
}
