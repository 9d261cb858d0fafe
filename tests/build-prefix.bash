# Loaded by the bats tests that run the Windows build under Wine: the project, the build's
# Windows binaries, and a prefix of the test file's own.
PROJECT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="$PROJECT/build/windows/bin"
source "$PROJECT/tools/wine-env.sh"

# Points Wine at a prefix of the test file's own, a copy of the build's template prefix beside
# those of the Windows test entries, with a home folder of its own, so that the file runs
# alongside the others; a second run of the same file waits. $1 names the file.
use_own_prefix() {
  wine_use_prefix_copy "$PROJECT/build/windows/wine/template" "$PROJECT/build/windows/wine/$1"
  wine_lock_prefix "$1" "$1: another run is using the prefix; waiting"
}
