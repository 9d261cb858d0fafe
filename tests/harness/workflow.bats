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

# Runs the command $1 of the checkout, copied alone onto a small disk, and expects it to stop at
# once before it installs, builds or boots anything: it says "$1: the checkout's disk has N MB
# free; ... needs about $2 MB more there ... Make room, then run it again.", exits with $3, and
# leaves the disk holding the command alone.
refuses_on_a_small_disk() {
  run_on_a_small_disk "
    cp \"\$2/$1\" \"\$1/\"
    \"\$1/$1\"
    echo \"exit code \$?\"
    ls -A \"\$1\""
  [ "$status" -eq 0 ]
  [[ "$output" == *"$1: the checkout's disk has "*" MB free; "*" needs about $2 MB more there"*"Make room, then run it again."* ]]
  [[ "$output" == *"exit code $3"* ]]
  [ "$(printf '%s\n' "$output" | tail -n 1)" = "$1" ]
}

# The README's two commands on a disk without room for a whole run, or for the main job's build
# and prefix.
@test "the two commands on a disk without room for a run stop at once and say what they need" {
  [ "$(id -u)" -eq 0 ] || skip "mounting a small disk needs root"
  refuses_on_a_small_disk test.sh 5000 1
  refuses_on_a_small_disk run.sh 1500 2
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
