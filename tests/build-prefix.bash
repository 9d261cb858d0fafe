# Loaded by the bats tests that run the Windows build under Wine: the project, the build's
# Windows binaries, and its prefix, which one run at a time may use.
PROJECT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="$PROJECT/build/windows/bin"
source "$PROJECT/tools/wine-env.sh"

# Points Wine at the build's prefix, waiting while another run uses it; $1 names the waiter.
use_build_prefix() {
  wine_use_prefix "$PROJECT/build/windows/wineprefix"
  wine_lock_prefix "$1: another run is using the prefix; waiting"
}
