#!/usr/bin/env bash
# Runs ./test.sh and prints where its time went, slowest first: each stage of test.sh, then each
# CTest entry of the Windows build (the bats files among them), with the run's wall time.
#
#   tools/test-timings.sh [--cores N] [--log FILE]
#
# --cores N runs the whole of it restricted to the first N cores (taskset), as on a small
# machine; --log keeps test.sh's whole output in FILE (otherwise a temporary file, named at the
# end). The exit code is test.sh's.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

cores=""
log=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores="$2"; shift 2 ;;
    --log) log="$2"; shift 2 ;;
    -h | --help)
      sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "test-timings: unknown argument '$1' (see --help)" >&2
      exit 2
      ;;
  esac
done
if [ -n "$cores" ] && ! [[ "$cores" =~ ^[1-9][0-9]*$ ]]; then
  echo "test-timings: --cores takes a whole number of cores" >&2
  exit 2
fi
[ -n "$log" ] || log="$(mktemp --suffix=-test.log)"

run=(./test.sh)
if [ -n "$cores" ]; then
  run=(taskset -c "0-$((cores - 1))" ./test.sh)
fi
start="${EPOCHREALTIME/./}"
status=0
"${run[@]}" >"$log" 2>&1 || status=$?
took=$((${EPOCHREALTIME/./} - start))

echo "test.sh on $(if [ -n "$cores" ]; then echo "$cores of $(nproc --all)"; else nproc; fi)" \
  "cores: exit code $status, $((took / 60000000)) min $((took / 1000000 % 60)) s"
echo
echo "stages, slowest first:"
sed -n 's/^test\.sh: stage "\(.*\)" took \(.*\) s$/\2 \1/p' "$log" | sort -k1,1 -g -r |
  awk '{ printf "  %8.1f s  %s\n", $1, substr($0, index($0, " ") + 1) }'
echo
echo "Windows test entries, slowest first:"
# CTest's result lines, "N/M Test #K: NAME .... Passed  12.34 sec", of the Windows build: the
# ones after the stage that builds it.
awk '/^test\.sh: stage "windows build"/ { windows = 1 }
     windows && /Test +#[0-9]+: / {
       name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
       verdict = ($0 ~ /Passed/) ? "" : "  (" ($0 ~ /Timeout/ ? "timed out" : "failed") ")"
       seconds = $(NF - 1)
       printf "%s %s%s\n", seconds, name, verdict
     }' "$log" | sort -k1,1 -g -r |
  awk '{ printf "  %8.1f s  %s\n", $1, substr($0, index($0, " ") + 1) }'
echo
echo "the whole output: $log"
exit "$status"
