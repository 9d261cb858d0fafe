# Loaded by each file of run.sh tests: the project and its Windows build, a scratch folder for
# each test, and a Wine prefix for each file, so that the files run side by side.
PROJECT="$(cd "$BATS_TEST_DIRNAME/../.." && pwd)"
BUILD="$PROJECT/build/windows"
# The sessions that the recording suite's entry recorded, kept with its results.
RECORDINGS="$BUILD/wine/recording_e2e_tests.results/recording_e2e_tests/recordings"
source "$PROJECT/tools/wine-env.sh"

setup() {
  unset DISPLAY
  SCRATCH="$(mktemp -d)"
}

teardown() {
  rm -rf "$SCRATCH"
}

# Exports PREFIX: a prefix of the file's own, named $1, for run.sh --prefix, copied from the
# template that the Windows test entries copy.
use_own_prefix() {
  export PREFIX="$BUILD/wine/$1"
  (
    source "$PROJECT/tools/wine-env.sh"
    wine_use_prefix_copy "$BUILD/wine/template" "$PREFIX"
  )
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
    # Every line it prints says whose it is.
    if printf '%s\n' "$output" | grep -v '^run\.sh: '; then false; fi
  done
}

# Every process that a run on the prefix started: they carry the prefix in their environment.
processes_of_prefix() {
  wine_processes_with "WINEPREFIX=$1" | tr '\n' ' '
}

# Ends whatever runs on the prefix: Wine's programs and server, and the display.
end_processes_of_prefix() {
  (export WINEPREFIX="$1" && wineserver -k) >/dev/null 2>&1 || true
  local left
  left="$(processes_of_prefix "$1")"
  # shellcheck disable=SC2086
  [ -z "$left" ] || kill -KILL $left 2>/dev/null || true
}
