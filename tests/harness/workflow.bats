#!/usr/bin/env bats
# The hosted build machines' workflow file cannot run here: what can be checked is that it parses,
# runs the README's test command on Linux, and runs the kit on both Windows images.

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
