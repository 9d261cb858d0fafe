#!/usr/bin/env bats
# run.sh --replay on recordings that are broken, cut, stopped, slow or large, each made from the
# recording of a framedemo session that the Windows tests made (kept with the results of its entry).
# Each run here names the file's own prefix.

load run-sh

setup_file() {
  use_own_prefix run-sh-replay
}

# Each broken recording is named by --replay before anything starts, from the recording of a
# framedemo session that the Windows tests made.
# The breaks must not depend on the recorded stamps and waits, which vary from run to run: two
# lines may share a millisecond, and a call may take one.
@test "a broken recording gets its reason from --replay at once" {
  local recordings="$RECORDINGS"
  while IFS='|' read -r name break_it message; do
    local session=framedemo
    [ "$name" != lampdemo-session ] || session=lampdemo
    rm -rf "$SCRATCH/$name"
    cp -r "$recordings/$session" "$SCRATCH/$name"
    (cd "$SCRATCH/$name" && eval "$break_it")
    SECONDS=0
    run "$PROJECT/run.sh" --prefix "$PREFIX" framedemo --replay "$SCRATCH/$name"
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
  cp -r "$RECORDINGS/framedemo" "$SCRATCH/crashed"
  sed -i '/CAM_DumpFrame zero=/Q' "$SCRATCH/crashed/calls.log"
  run timeout 120 "$PROJECT/run.sh" --prefix "$PREFIX" framedemo --replay "$SCRATCH/crashed"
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

# A begin line whose write was cut short, before its CR LF: a session cut, not a call that crashed.
append_cut_begin() {
  local last
  last="$(tail -n 1 calls.log | cut -d ' ' -f 1)"
  printf '%s CAM_DumpFrame begin' "$((last + 1))" >>calls.log
}

# A recording that was cut (no close of the port at its end, or a last line whose write was cut
# short) or that the recording library had to stop is named incomplete before the replay starts,
# which goes up to where it ends.
@test "a cut or stopped recording is named incomplete and replays up to its end" {
  while IFS='|' read -r name break_it message; do
    rm -rf "$SCRATCH/$name"
    cp -r "$RECORDINGS/framedemo" "$SCRATCH/$name"
    (cd "$SCRATCH/$name" && eval "$break_it")
    run timeout 120 "$PROJECT/run.sh" --prefix "$PREFIX" framedemo --replay "$SCRATCH/$name"
    echo "$name -> $status: $output"
    [ "$status" -eq 0 ]
    [[ "$output" == *"$message"* ]]
  done <<TABLE
cut|sed -i '/CAM_ClosePort/d' calls.log|is incomplete: it ends at line 6, before the program closed the camera
stopped|sed -i '/CAM_ClosePort/d' calls.log && append_stop_line|is incomplete: the recording library stopped at line 7
cut-while-written|sed -i '/CAM_ClosePort/d' calls.log && append_cut_begin|is incomplete: the session was cut while line 7 was written
TABLE
}

# The advice of the long-wait refusal works: without the recorded pace the same recording runs.
@test "a recording with a long wait replays with KIV_REPLAY_TIMING=0" {
  cp -r "$RECORDINGS/framedemo" "$SCRATCH/slow"
  sed -i '0,/took=[0-9]*ms/s//took=600000ms/' "$SCRATCH/slow/calls.log"
  KIV_REPLAY_TIMING=0 run timeout 120 "$PROJECT/run.sh" --prefix "$PREFIX" framedemo \
    --replay "$SCRATCH/slow"
  echo "$output"
  [ "$status" -eq 0 ]
  [ -s "$(printf '%s\n' "$output" | grep '\.png$')" ]
}

# A large log is checked in one pass, and says what it does meanwhile.
@test "a 100 MB recording gets its answer within 10 s" {
  cp -r "$RECORDINGS/framedemo" "$SCRATCH/large"
  local line
  line="$(grep -m1 'CAM_Ping -> ' "$SCRATCH/large/calls.log" | tr -d '\r')"
  # 100 MB of late pings, then a broken line at the end: every line is read before the answer.
  awk -v line="${line#* }" 'BEGIN { for (i = 0; i < 2600000; i++) print "99999999999 " line }' \
    >>"$SCRATCH/large/calls.log"
  echo 'this is no call' >>"$SCRATCH/large/calls.log"
  [ "$(stat -c %s "$SCRATCH/large/calls.log")" -gt 100000000 ]
  SECONDS=0
  run "$PROJECT/run.sh" --prefix "$PREFIX" framedemo --replay "$SCRATCH/large"
  echo "$status in ${SECONDS} s: $output"
  [ "$status" -eq 2 ]
  [[ "$output" == *"checking the recording ("* ]]
  [[ "$output" == *"is no call line: 'this is no call'"* ]]
  [ "$SECONDS" -le 10 ]
}

# A log of over 1 GiB is refused by its size before a byte of it is read: a sparse file of
# 1025 MiB, which would read as zeros, gets the size's refusal, not a line's.
@test "a calls.log of over 1 GiB is refused by its size" {
  cp -r "$RECORDINGS/framedemo" "$SCRATCH/huge"
  truncate -s 1025M "$SCRATCH/huge/calls.log"
  run "$PROJECT/run.sh" --prefix "$PREFIX" framedemo --replay "$SCRATCH/huge"
  echo "$status: $output"
  [ "$status" -eq 2 ]
  [[ "$output" == *"holds 1074790400 bytes, far more than a session records"* ]]
  [[ "$output" != *"no call line"* ]]
}
