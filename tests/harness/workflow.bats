#!/usr/bin/env bats
# How a whole test run is started. The hosted build machines' workflow file cannot run here: what
# can be checked is that it parses, runs the README's test command on Linux, and runs the kit on
# both Windows images. The test command and the second Wine's root refuse a disk without room.

@test "the workflow file parses, runs the test command, builds the kit apart, and runs it on both Windows images" {
  local project
  project="$(cd "$BATS_TEST_DIRNAME/../.." && pwd)"
  run python3 - "$project/.github/workflows/tests.yml" <<'PY'
import sys, yaml
workflow = yaml.safe_load(open(sys.argv[1]))
jobs = workflow["jobs"]
linux = [step.get("run", "") for step in jobs["linux"]["steps"]]
assert "./test.sh" in linux, linux
# The kit comes from a job that runs no test, and the Windows jobs wait for it alone, so that a
# Linux failure still leaves the Windows results.
kit = [step.get("run", "") for step in jobs["kit"]["steps"]]
assert "tools/build-kit.sh" in kit and "./test.sh" not in kit, kit
assert any(step.get("uses", "").startswith("actions/upload-artifact")
           for step in jobs["kit"]["steps"]), kit
assert "needs" not in jobs["kit"], jobs["kit"]
assert jobs["windows"]["needs"] == "kit", jobs["windows"].get("needs")
images = jobs["windows"]["strategy"]["matrix"]["image"]
assert images == ["windows-2022", "windows-2025"], images
windows = " ".join(step.get("run", "") for step in jobs["windows"]["steps"])
assert "run-tests.exe" in windows, windows
print("parses;", len(jobs), "jobs")
PY
  echo "$output"
  [ "$status" -eq 0 ]
}

# Runs the shell SCRIPT with bats' run, in a mount namespace of its own where "$1" is a fresh
# 64 MB tmpfs (a disk without room, which nothing else sees and which goes with the namespace)
# and "$2" the project.
run_on_a_small_disk() {
  mkdir -p "$BATS_TEST_TMPDIR/small"
  run timeout 60 unshare --mount --propagation private bash -c "
    mount -t tmpfs -o size=64m tmpfs \"\$1\" || exit 99
    $1" sh "$BATS_TEST_TMPDIR/small" "$(cd "$BATS_TEST_DIRNAME/../.." && pwd)"
  echo "$output"
}

# The README's test command on a disk without room for a whole run: it stops before it installs,
# builds or boots anything, and says how much room it needs. The disk holds a copy of the command
# alone.
@test "the test command on a disk without room for a run stops at once and says what it needs" {
  [ "$(id -u)" -eq 0 ] || skip "mounting a small disk needs root"
  run_on_a_small_disk '
    cp "$2/test.sh" "$1/"
    "$1/test.sh"
    echo "test.sh exit code $?"
    ls -A "$1"'
  [ "$status" -eq 0 ]
  [[ "$output" == *"test.sh: the checkout's disk has "*" MB free; a whole run needs about 5000 MB more there"*"Make room, then run it again."* ]]
  [[ "$output" == *"test.sh exit code 1"* ]]
  # Nothing was made: the folder holds the command alone.
  [ "$(printf '%s\n' "$output" | tail -n 1)" = "test.sh" ]
}

# The README's main command on a disk without room for its build and prefix: it stops before it
# installs, builds or boots anything, and says how much room it needs.
@test "the main command on a disk without room for a run stops at once and says what it needs" {
  [ "$(id -u)" -eq 0 ] || skip "mounting a small disk needs root"
  run_on_a_small_disk '
    cp "$2/run.sh" "$1/"
    "$1/run.sh"
    echo "run.sh exit code $?"
    ls -A "$1"'
  [ "$status" -eq 0 ]
  [[ "$output" == *"run.sh: the checkout's disk has "*" MB free; a run needs about 1500 MB more there"*"Make room, then run it again."* ]]
  [[ "$output" == *"run.sh exit code 2"* ]]
  [ "$(printf '%s\n' "$output" | tail -n 1)" = "run.sh" ]
}

# The second Wine's root, to be made on a disk without room for it: nothing is begun there.
@test "the Wine 10 root on a disk without room for it is not begun, and the refusal says where" {
  [ "$(id -u)" -eq 0 ] || skip "mounting a small disk needs root"
  run_on_a_small_disk '
    WINE10_ROOT="$1/root" "$2/tools/wine10.sh" make
    echo "wine10.sh exit code $?"
    ls -A "$1"'
  [ "$status" -eq 0 ]
  [[ "$output" == *"wine10: $BATS_TEST_TMPDIR/small has "*" MB free; making the root needs about 3000 MB."*"WINE10_ROOT."* ]]
  [[ "$output" == *"wine10.sh exit code 1"* ]]
  # Only the lock's file: no root, and nothing being made.
  [ "$(printf '%s\n' "$output" | tail -n 1)" = "root.lock" ]
}
