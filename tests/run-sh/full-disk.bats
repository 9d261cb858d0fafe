#!/usr/bin/env bats
# run.sh --record onto a disk that fills while a dump is written. A file of its own, on a prefix of
# its own, beside the others: after the recording library's box the headless driver waits for the
# program to end, as it does after any box but a camera library's, for a minute.

load run-sh

setup_file() {
  use_own_prefix run-sh-full-disk
}

# A disk that fills while a dump is written: what was written of it is deleted, the recording
# stops with a line that says where, and the box says why. The disk is a small tmpfs, mounted in
# a mount namespace of the run's own, so that nothing else sees it and nothing stays mounted.
@test "a dump cut part-way by a full disk leaves no part of it, and the recording says where it stopped" {
  [ "$(id -u)" -eq 0 ] || skip "mounting a small disk for the recording needs root"
  mkdir -p "$SCRATCH/small"
  # 28 KiB: the call log's lines fit, and more than half of a 40001-byte dump, not all of it.
  run timeout 120 unshare --mount --propagation private bash -c '
    mount -t tmpfs -o size=28k tmpfs "$1/small" || exit 99
    "$2/run.sh" --prefix "$3" framedemo --library "$4/bin/KIV.dll" --record "$1/small/session"
    echo "run.sh exit code $?"
    ls -A "$1/small/session"
    tail -n 1 "$1/small/session/calls.log"' sh "$SCRATCH" "$PROJECT" "$PREFIX" "$BUILD"
  echo "$output"
  [ "$status" -eq 0 ]
  [[ "$output" == *'showed a message box "Camera library recorder":'* ]]
  [[ "$output" == *'dump-0001.bin cannot be written.'* ]]
  [[ "$output" == *"System error 39: "* ]]
  printf '%s\n' "$output" | grep -qx 'calls.log'
  # (A "!" pipeline would never fail a bats test.)
  [ -z "$(printf '%s\n' "$output" | grep -x 'dump-0001.bin')" ]
  printf '%s\n' "$output" | tr -d '\r' |
    grep -Eq '^[0-9]+ recorder: recording stopped here; dump-0001.bin could not be written \(system error 39\)$'
}
