#!/usr/bin/env bats
# run.sh --replay on sessions that ended in a crash or in the library's own end of the program,
# lost a dump or were cut by a power loss, and
# on a log of random bytes, each made from the recording of a framedemo session that the Windows
# tests made (kept with the results of its entry): the replay shows what was recorded, and run.sh says
# what it shows. Each run here names the file's own prefix.

load run-sh

setup_file() {
  use_own_prefix run-sh-replay-as-recorded
}

# The line the recording library writes for a call that ended in an exception, just after the
# log's last line.
append_exception_line() {
  local last
  last="$(tail -n 1 calls.log | cut -d ' ' -f 1)"
  printf '%s %s\r\n' "$((last + 1))" "$1" >>calls.log
}

# Broken sessions, each made from the recorded one, replayed through run.sh: run.sh's verdict and
# the replay agree, and the replay shows what was recorded (the recorded exception, or the replay
# box for what the recording lacks), never an "OK" or a picture that was not recorded.
@test "a broken session replays as it was recorded, and run.sh says what the replay shows" {
  while IFS='|' read -r name break_it expected_status said shown not_shown; do
    rm -rf "$SCRATCH/$name"
    cp -r "$RECORDINGS/framedemo" "$SCRATCH/$name"
    (cd "$SCRATCH/$name" && eval "$break_it")
    run timeout 120 "$PROJECT/run.sh" --prefix "$PREFIX" framedemo --replay "$SCRATCH/$name"
    echo "$name -> $status: $output"
    [ "$status" -eq "$expected_status" ]
    [[ "$output" == *"$said"* ]]
    [[ "$output" == *"$shown"* ]]
    [ -z "$not_shown" ] || [[ "$output" != *"$not_shown"* ]]
  done <<TABLE
crash-in-init|head -n 1 calls.log >first && mv first calls.log|1|ended inside CAM_Init, which never returned|crashed in CAM_Init|holds no calls
recorded-division|sed -i '/CAM_DumpFrame zero=/Q' calls.log && append_exception_line 'CAM_DumpFrame exception code=C0000094 at=0x6B401234'|1|with exception C0000094 (integer division by zero)|crashed in CAM_DumpFrame: integer division by zero|access violation
recorded-violation|sed -i '/CAM_DumpFrame zero=/Q' calls.log && append_exception_line 'CAM_DumpFrame exception code=C0000005 at=0x6B401234 address=0x00000044 access=read'|1|with exception C0000005 (access violation)|access violation reading address 0x00000044|E04B4956
dump-not-saved|sed -i 's/dump=dump-0001.bin/dump=(not saved)/' calls.log && rm dump-0001.bin|1|1 dump(s) in|could not save this dump's buffer|Dumping Frame....OK
dump-line-cut|sed -i '/CAM_ClosePort/d' calls.log && sed -i '$ s/ took=.*//' calls.log && truncate -s -1 calls.log|1|is incomplete|cut before it named the dump's buffer|Dumping Frame....OK
nul-tail|truncate -s +4096 calls.log|0|ends in NUL bytes after line 8|.png|no call line
thread-crash-after-the-last-call|sed -i '/CAM_ClosePort/d' calls.log && append_exception_line 'thread exception code=C0000005 at=0x6B401234 address=0x00000020 access=write'|1|crashed on a thread of its own, after line|crashed in a thread of its own: access violation writing address 0x00000020|
library-exited|sed -i '/CAM_DumpFrame zero=/Q' calls.log && append_exception_line 'recorder: the library ended the program with exit code 7 inside CAM_DumpFrame'|1|the recorded library ended the program there with exit code 7|the program ended with exit code 7 before|crashed
library-exited-older|sed -i '/CAM_DumpFrame zero=/Q' calls.log && append_exception_line 'recorder: the process ended inside CAM_DumpFrame, which never returned (the library ended the program)'|1|did not record the exit code|the program ended with exit code 1 before|crashed
TABLE
}

# Bytes that are no text at all are refused at once, with the line shown in printable form.
@test "a calls.log of random bytes is refused at its first line" {
  cp -r "$RECORDINGS/framedemo" "$SCRATCH/random"
  # Its first byte no text either, so that the first line is never an empty one.
  { printf '\x8f'; head -c 65536 /dev/urandom; } >"$SCRATCH/random/calls.log"
  SECONDS=0
  run "$PROJECT/run.sh" --prefix "$PREFIX" framedemo --replay "$SCRATCH/random"
  echo "$status in ${SECONDS} s: $output"
  [ "$status" -eq 2 ]
  [[ "$output" == *"line 1 of '$SCRATCH/random/calls.log' is no call line: '"* ]]
  [ "$SECONDS" -le 5 ]
}
