#!/usr/bin/env bats
# run.sh cut off at its most delicate moments leaves nothing that makes the next run wait: Ctrl+C
# just as the display starts, a kill -9 of run.sh itself, and a leftover program that holds the
# prefix's lock. Each run names the file's own prefix.

load run-sh

setup_file() {
  use_own_prefix run-sh-cut-runs
}

# Whether framedemo runs on the prefix.
program_runs() {
  local pid command
  for pid in $(processes_of_prefix "$PREFIX"); do
    command="$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")" || continue
    [[ "$command" == *framedemo.exe* && "$command" != *uidriver* ]] && return 0
  done
  return 1
}

# Whatever a case started ends with it, also when it fails: a failing case fails in seconds, not
# at the entry's timeout.
teardown() {
  if [ -n "${RUN_PID:-}" ]; then
    kill -KILL -- "-$RUN_PID" 2>/dev/null || true
  fi
  if [ -n "${HOLDER_PID:-}" ]; then
    kill -KILL "$HOLDER_PID" 2>/dev/null || true
  fi
  end_processes_of_prefix "$PREFIX"
  rm -rf "$SCRATCH"
}

# Starts run.sh on the prefix in the background, as a terminal's job is: SIGINT at its default
# and a process group of its own. RUN_PID is its process id.
start_run() {
  # Gone before the run starts: a wait for a line must not find the last run's.
  rm -f "$SCRATCH/run.out"
  # shellcheck disable=SC2086
  perl -e '$SIG{INT} = "DEFAULT"; setpgrp(0, 0); exec @ARGV' \
    "$PROJECT/run.sh" --prefix "$PREFIX" "$@" >"$SCRATCH/run.out" 2>&1 &
  RUN_PID=$!
}

# Waits up to SECONDS for TEXT in the run's output.
wait_for_output() {
  local text="$1" seconds="$2" tries=0
  until grep -qF -- "$text" "$SCRATCH/run.out" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -le $((seconds * 50)) ] || return 1
    sleep 0.02
  done
}

# The lock is free: no run and nothing left of one holds it.
lock_is_free() {
  flock -n "$PREFIX.run-lock" true
}

@test "Ctrl+C just as the display starts leaves no display, Wine or temporary file behind, and the lock free" {
  # The display starts right after this line; the Ctrl+C lands before, during and after its
  # start, a few times at each moment.
  local round pause
  for round in 1 2 3; do
    for pause in 0 0.01 0.03 0.06 0.1; do
      # The run's temporary files, apart from every other run's.
      rm -rf "$SCRATCH/tmp"
      mkdir -p "$SCRATCH/tmp"
      TMPDIR="$SCRATCH/tmp" start_run
      wait_for_output "starting framedemo under Wine" 120
      sleep "$pause"
      kill -INT -- "-$RUN_PID"
      local status=0
      wait "$RUN_PID" || status=$?
      echo "round $round, pause $pause -> $status:"
      cat "$SCRATCH/run.out"
      # A non-interactive bash takes a SIGINT that reached it while a command of its own in the
      # foreground exited normally as handled by that command, and goes on: a Ctrl+C at that
      # very moment lets the run finish, with its screenshot. Anything else ends it as
      # interrupted.
      if [ "$status" -eq 0 ]; then
        grep -q '\.png$' "$SCRATCH/run.out"
      else
        [ "$status" -eq 130 ]
        grep -q "run.sh: interrupted" "$SCRATCH/run.out"
      fi
      RUN_PID=""
      local left
      left="$(processes_of_prefix "$PREFIX")"
      echo "left running: $left"
      [ -z "$left" ]
      lock_is_free
      echo "temporary files left: $(ls -A "$SCRATCH/tmp")"
      [ -z "$(ls -A "$SCRATCH/tmp")" ]
    done
  done
}

@test "after a kill -9 of run.sh, the next run ends what it left and works" {
  KIV_DUMP_DELAY_MS=30000 start_run
  wait_for_output "starting framedemo under Wine" 120
  # The program is up and inside its dump once the stand-in holds the call.
  local tries=0
  until program_runs; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || break
    sleep 0.05
  done
  sleep 1
  kill -KILL "$RUN_PID"
  wait "$RUN_PID" || true
  RUN_PID=""
  local left
  left="$(processes_of_prefix "$PREFIX")"
  echo "left by the killed run: $left"
  [ -n "$left" ]
  lock_is_free

  run timeout 120 "$PROJECT/run.sh" --prefix "$PREFIX"
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" == *"run.sh: ending what a run that was cut left running on $PREFIX:"* ]]
  [[ "$output" == *"Xvfb"* ]]
  [[ "$output" != *"is using $PREFIX; waiting"* ]]
  [ -z "$(processes_of_prefix "$PREFIX")" ]
}

@test "a leftover that holds the prefix's lock is named within seconds, and the run goes on once it ends" {
  # A program that inherited the lock's open file from a run that is gone.
  (exec 8>"$PREFIX.run-lock" && flock 8 && exec sleep 300) &
  HOLDER_PID=$!
  until ! lock_is_free; do sleep 0.02; done
  start_run
  local named=0
  wait_for_output "held by process $HOLDER_PID (sleep 300 ), which is no run.sh" 15 || named=$?
  cat "$SCRATCH/run.out"
  [ "$named" -eq 0 ]
  grep -qF "end it with 'kill $HOLDER_PID'" "$SCRATCH/run.out"
  grep -qF "run.sh: another run.sh is using $PREFIX; waiting" "$SCRATCH/run.out"
  kill "$HOLDER_PID"
  HOLDER_PID=""
  local status=0
  wait "$RUN_PID" || status=$?
  RUN_PID=""
  cat "$SCRATCH/run.out"
  [ "$status" -eq 0 ]
  grep -q '\.png$' "$SCRATCH/run.out"
}
