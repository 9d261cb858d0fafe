#!/usr/bin/env bats
# run.sh with the build's own prefix, build/windows/wineprefix, which it uses unless told
# otherwise: Ctrl+C at each stage (the prefix being made among them), and a prefix whose system
# folder is gone.

load run-sh

setup_file() {
  # As a first run of run.sh leaves it: copied from the test entries' template when there is
  # none yet.
  (
    source "$PROJECT/tools/wine-env.sh"
    wine_use_prefix_copy "$BUILD/wine/template" "$BUILD/wineprefix"
  )
}

# A case that fails ends what it started: the run's process group, and Wine and the display on
# the prefix.
teardown() {
  if [ -n "${RUN_PID:-}" ]; then
    kill -KILL -- "-$RUN_PID" 2>/dev/null || true
  fi
  end_processes_of_prefix "$BUILD/wineprefix"
  rm -rf "$SCRATCH"
}

# As a terminal's Ctrl+C does, the signal goes to run.sh's whole process group, Wine and Xvfb
# included, at each stage of a run: in its first moments (the setup), while the programs are
# built, while the prefix is made, while the program runs, and while a session is recorded. Each
# time the run ends as interrupted within about two seconds, with nothing of its prefix left
# running, and the next run works. The build is made to compile the driver, which run.sh
# alone uses, so that no program that another test runs meanwhile is linked anew under it.
@test "Ctrl+C at each stage of a headless run ends it as interrupted, and the next run works" {
  while IFS='|' read -r stage prepare arguments marker pause more; do
    eval "$prepare"
    # Gone before the run starts: the wait for the marker must not find the last row's output.
    rm -f "$SCRATCH/run.out"
    # The run's temporary files, apart from every other run's.
    rm -rf "$SCRATCH/tmp"
    mkdir -p "$SCRATCH/tmp"
    # A background job of a script starts with SIGINT ignored, so perl (always there on Debian)
    # gives it back its default and a process group of its own, as a terminal's job has.
    # shellcheck disable=SC2086
    TMPDIR="$SCRATCH/tmp" KIV_DUMP_DELAY_MS=30000 perl -e '$SIG{INT} = "DEFAULT"; setpgrp(0, 0); exec @ARGV' \
      "$PROJECT/run.sh" $arguments >"$SCRATCH/run.out" 2>&1 &
    RUN_PID=$!
    for _ in $(seq 1200); do
      { [ -z "$marker" ] || grep -q -- "$marker" "$SCRATCH/run.out" 2>/dev/null; } && break
      sleep 0.1
    done
    sleep "$pause"
    kill -INT -- -"$RUN_PID"
    local status=0 sent ended
    sent=$(date +%s%N)
    wait "$RUN_PID" || status=$?
    RUN_PID=""
    ended=$(date +%s%N)
    echo "$stage -> $status after $(((ended - sent) / 1000000)) ms:"
    cat "$SCRATCH/run.out"
    [ "$status" -eq 130 ]
    grep -q "run.sh: interrupted" "$SCRATCH/run.out"
    if [ -n "$more" ]; then grep -qF -- "$more" "$SCRATCH/run.out"; fi
    if grep -q "X connection" "$SCRATCH/run.out"; then false; fi
    # Over within about two seconds, Wine included: nothing of the prefix runs on.
    [ $(((ended - sent) / 1000000)) -le 2500 ]
    local left
    left="$(processes_of_prefix "$BUILD/wineprefix")"
    echo "left running: $left"
    [ -z "$left" ]
    echo "temporary files left: $(ls -A "$SCRATCH/tmp")"
    [ -z "$(ls -A "$SCRATCH/tmp")" ]
  done <<TABLE
setup||||0.3|
build|touch "$PROJECT/tests/driver/UiDriverMain.cpp"||building the Windows programs|1|
prefix|rm -f "$BUILD/wineprefix/.made"||preparing the Wine prefix|3|
program|||starting framedemo under Wine|4|
recording||--record $SCRATCH/session --library $BUILD/bin/KIV.dll|recording into|5|the recording in $SCRATCH/session is incomplete
TABLE
  run "$PROJECT/run.sh"
  echo "$output"
  [ "$status" -eq 0 ]
}

@test "a prefix whose system folder is gone is made anew" {
  rm "$BUILD/wineprefix/drive_c/windows/system32/kernel32.dll"
  run "$PROJECT/run.sh"
  echo "$output"
  [ "$status" -eq 0 ]
  [ -f "$BUILD/wineprefix/drive_c/windows/system32/kernel32.dll" ]
}
