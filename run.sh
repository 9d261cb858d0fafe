#!/usr/bin/env bash
# Runs one of the programs under Wine (framedemo by default), on the stand-in camera or on a
# real one.
#
#   ./run.sh [framedemo|lampdemo] [--library FILE] [--serial DEVICE] [--prefix DIR]
#            [--east-asian-fonts] [--record DIR | --replay DIR]
#
#   --library FILE   install FILE as C:\KIV.dll instead of the stand-in (the camera's own library)
#   --serial DEVICE  map COM1 to this Linux serial device, e.g. /dev/ttyUSB0
#   --prefix DIR     use this Wine prefix instead of the project's own (build/windows/wineprefix);
#                    its C:\KIV.dll and, with --serial, its COM1 mapping are changed
#   --east-asian-fonts  with --prefix: add the Japanese, Chinese and Korean font and its font
#                    replacements to that prefix, as the project's own prefix has them
#   --record DIR     with --library: put the recording library in front of FILE and record the
#                    session (every call, and every frame dump) into DIR
#   --replay DIR     run on the stand-in, answering as the session recorded in DIR did
#
# Paths are taken as given from the folder the command was run in. With a DISPLAY the window
# opens there for you to use. Without one it runs on a private Xvfb, works the window as a person
# would, saves a screenshot and prints the PNG's path. Runs at the same time wait for each other
# where they would share a Wine prefix.
set -euo pipefail
start_folder="$PWD"
cd "$(dirname "${BASH_SOURCE[0]}")"
project="$PWD"

usage_line="usage: ./run.sh [framedemo|lampdemo] [--library FILE] [--serial DEVICE] [--prefix DIR] [--east-asian-fonts] [--record DIR | --replay DIR]"
fail() {
  echo "run.sh: $*" >&2
  exit 2
}
wrong_usage() {
  echo "run.sh: $*" >&2
  echo "$usage_line" >&2
  exit 2
}
say() {
  echo "run.sh: $*" >&2
}
# An absolute Unix path as Windows programs under Wine see it, on the drive Z: that every prefix
# maps to /. Worked out here: winepath would start a Wine server, one without the display that
# this run starts later, and the programs would then find no display driver.
windows_path() {
  printf 'Z:%s' "${1//\//\\}"
}
# A path the user gave, as seen from the folder the command was run in.
from_start_folder() {
  (cd "$start_folder" && realpath -m -- "$1")
}

program=""
library=""
device=""
prefix=""
record=""
replay=""
east_asian_fonts=false
while [ $# -gt 0 ]; do
  case "$1" in
    framedemo | lampdemo)
      [ -z "$program" ] || wrong_usage "the program is named twice ('$program' and '$1')"
      program="$1"; shift ;;
    --library | --serial | --prefix | --record | --replay)
      [ $# -ge 2 ] && [ -n "$2" ] || wrong_usage "$1 needs a value"
      case "$1" in
        --library) [ -z "$library" ] || wrong_usage "--library is given twice"; library="$2" ;;
        --serial) [ -z "$device" ] || wrong_usage "--serial is given twice"; device="$2" ;;
        --prefix) [ -z "$prefix" ] || wrong_usage "--prefix is given twice"; prefix="$2" ;;
        --record) [ -z "$record" ] || wrong_usage "--record is given twice"; record="$2" ;;
        --replay) [ -z "$replay" ] || wrong_usage "--replay is given twice"; replay="$2" ;;
      esac
      shift 2 ;;
    --east-asian-fonts)
      ! "$east_asian_fonts" || wrong_usage "--east-asian-fonts is given twice"
      east_asian_fonts=true; shift ;;
    -h | --help)
      echo "$usage_line"
      # The options, as the comment at the top of this file explains them.
      sed -n '/^#   --/,/^#$/p' "$project/run.sh" | sed -e 's/^#//' -e '/^$/d'
      exit 0 ;;
    *) wrong_usage "unknown argument '$1'" ;;
  esac
done
program="${program:-framedemo}"
! "$east_asian_fonts" || [ -n "$prefix" ] ||
  wrong_usage "--east-asian-fonts is for your own --prefix; the project's prefix has them already"
[ -z "$record" ] || [ -z "$replay" ] || wrong_usage "--record and --replay do not go together"
[ -z "$record" ] || [ -n "$library" ] ||
  wrong_usage "--record needs --library, the camera's own library to record"
[ -z "$replay" ] || [ -z "$library" ] ||
  wrong_usage "--replay runs on the stand-in; it takes no --library"

# Everything the user named is checked before anything starts.
if [ -n "$library" ]; then
  shown="$library"
  library="$(from_start_folder "$library")"
  [ -e "$library" ] || fail "the camera library '$shown' does not exist"
  [ ! -d "$library" ] || fail "the camera library '$shown' is a folder, not a file"
  [ -f "$library" ] || fail "the camera library '$shown' is not a regular file"
  [ -r "$library" ] || fail "the camera library '$shown' cannot be read"
  # Recorded through itself, each call would call itself until the stack ran out.
  if [ -n "$record" ] && grep -qaF "Camera library recorder" "$library"; then
    fail "'$shown' is the recording library itself; name the camera's library with --library"
  fi
fi
if [ -n "$device" ]; then
  shown="$device"
  device="$(from_start_folder "$device")"
  [ -e "$device" ] || fail "the serial device '$shown' does not exist"
  [ -c "$device" ] || fail "'$shown' is not a serial (character) device"
  if [ ! -r "$device" ] || [ ! -w "$device" ]; then
    fail "you may not open '$shown'; add yourself to its group (ls -l $shown shows it, usually dialout) and log in again"
  fi
  stty -F "$device" >/dev/null 2>&1 || fail "'$shown' is no terminal, so it is no serial port"
fi
if [ -n "$record" ]; then
  shown="$record"
  record="$(from_start_folder "$record")"
  [ ! -e "$record" ] || [ -d "$record" ] || fail "the recording folder '$shown' is not a folder"
  mkdir -p "$record" 2>/dev/null || fail "cannot make the recording folder '$shown'"
  [ -w "$record" ] || fail "cannot write into the recording folder '$shown'"
fi
# The longest recorded wait a replay sits out at the recorded pace.
longest_replayed_wait_ms=10000

# Checks a recording before it is replayed, so that a broken one is named at once instead of
# replaying silently wrong: its lines, its dumps, that it is the program's, and its waits.
check_recording() {
  local folder="$1" shown="$2" log line_number=0 previous=0 line stamp took longest=0
  local pings=0 dumps=0 lights=0 dump
  log="$(tr -d '\r' <"$folder/calls.log")"
  [ -n "$log" ] || fail "'$shown/calls.log' is empty: there is nothing to replay"
  while IFS= read -r line; do
    line_number=$((line_number + 1))
    [ -n "$line" ] || continue
    if [[ ! "$line" =~ ^([0-9]+)\ (CAM_[A-Za-z]+\ begin|CAM_[A-Za-z]+(\ [^ ]+)*\ -\>\ -?[0-9]+(\ .*)?|recorder:\ .*)$ ]]; then
      fail "line $line_number of '$shown/calls.log' is no call line: '$line'"
    fi
    stamp="${BASH_REMATCH[1]}"
    [ "$stamp" -ge "$previous" ] ||
      fail "the lines of '$shown/calls.log' are out of order at line $line_number"
    previous="$stamp"
    [[ "$line" == *" -> "* ]] || continue
    case "$line" in
      *" CAM_Ping "*) pings=$((pings + 1)) ;;
      *" CAM_DumpFrame "*) dumps=$((dumps + 1)) ;;
      *" CAM_TrackLight "*) lights=$((lights + 1)) ;;
    esac
    if [[ "$line" =~ \ took=([0-9]+)ms ]] && [ "${BASH_REMATCH[1]}" -gt "$longest" ]; then
      longest="${BASH_REMATCH[1]}"
    fi
    if [[ "$line" =~ \ dump=(dump-[0-9]+\.bin) ]]; then
      dump="$folder/${BASH_REMATCH[1]}"
      [ -f "$dump" ] || fail "'$shown' lacks ${BASH_REMATCH[1]}, which line $line_number names"
      [ "$(stat -c %s "$dump")" -eq 40001 ] ||
        fail "'$shown/${BASH_REMATCH[1]}' holds $(stat -c %s "$dump") bytes; a dump holds 40001"
    fi
  done <<<"$log"
  [ $((pings + dumps + lights)) -gt 0 ] || grep -q ' CAM_' <<<"$log" ||
    fail "'$shown/calls.log' holds no call lines"
  # A session that ended inside a call: the library crashed there, and no replay gets past it.
  if [[ "$(grep -v '^$' <<<"$log" | tail -n 1)" =~ \ (CAM_[A-Za-z]+)\ begin$ ]]; then
    fail "the session in '$shown' ended inside ${BASH_REMATCH[1]}, which never returned (the library crashed there); there is no more to replay"
  fi
  if [ "$program" = framedemo ]; then
    [ "$lights" -eq 0 ] || [ $((pings + dumps)) -gt 0 ] ||
      fail "'$shown' was recorded with lampdemo (CAM_TrackLight calls); replay it with ./run.sh lampdemo --replay"
    [ "$pings" -eq "$dumps" ] ||
      fail "'$shown/calls.log' has $pings CAM_Ping and $dumps CAM_DumpFrame calls; each \"Dump Frame\" makes one of each"
  else
    [ $((pings + dumps)) -eq 0 ] || [ "$lights" -gt 0 ] ||
      fail "'$shown' was recorded with framedemo (CAM_Ping and CAM_DumpFrame calls); replay it with ./run.sh framedemo --replay"
  fi
  if [ "${KIV_REPLAY_TIMING:-1}" != 0 ] && [ "$longest" -gt "$longest_replayed_wait_ms" ]; then
    fail "a call in '$shown' took ${longest} ms when recorded, longer than the ${longest_replayed_wait_ms} ms a replay waits; replay it with KIV_REPLAY_TIMING=0"
  fi
}

if [ -n "$replay" ]; then
  shown="$replay"
  replay="$(from_start_folder "$replay")"
  [ -f "$replay/calls.log" ] || fail "'$shown' holds no recording (no calls.log)"
  check_recording "$replay" "$shown"
fi
if [ -n "$prefix" ]; then
  shown="$prefix"
  prefix="$(from_start_folder "$prefix")"
  [ -e "$prefix" ] || fail "the Wine prefix '$shown' does not exist"
  [ -d "$prefix" ] || fail "the Wine prefix '$shown' is not a folder"
  [ -f "$prefix/system.reg" ] || fail "'$shown' is not a Wine prefix (it has no system.reg)"
fi

# Ctrl+C or a TERM ends the run as a failure, whatever it was doing; the EXIT trap set below
# still ends the Wine processes and the display this run started, and the locks go with the
# shell.
trap 'echo "run.sh: interrupted" >&2; exit 130' INT TERM

tools/setup.sh

if [ -n "${DISPLAY:-}" ] && ! xdpyinfo >/dev/null 2>&1; then
  fail "cannot open the display '$DISPLAY'; check that its X server runs and that you may use it, or unset DISPLAY to run without a screen"
fi

case "$program" in
  framedemo) steps=(--click "Dump Frame" --wait-for "Image Dump Complete") ;;
  lampdemo) steps=(--click "Light On" --pause 500) ;;
esac

build="$project/build/windows"
mkdir -p "$build" 2>/dev/null && [ -w "$build" ] && [ -w "$project/build" ] ||
  fail "cannot write into $project/build, where the programs are built; run.sh needs a checkout you may write in (copy it somewhere writable)"
# One build at a time in the shared build folder.
exec 7>"$build.build-lock"
if ! flock -n 7; then
  say "another run.sh is building the programs; waiting"
  flock 7
fi
built="$build/bin/$program.exe"
if [ ! -f "$built" ] || [ -n "$(find camera framedemo lampdemo winform standin resources cmake \
  tests/driver CMakeLists.txt -newer "$built" -print -quit 2>/dev/null)" ]; then
  say "building the Windows programs"
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  >/dev/null
cmake --build "$build" -j "$(nproc)" --target "$program" kiv_standin kiv_recorder uidriver \
  >/dev/null
exec 7>&-

source tools/wine-env.sh
if [ -n "$prefix" ]; then
  export WINEPREFIX="$prefix" WINEDEBUG=-all
  grep -q '^#arch=win32' "$prefix/system.reg" ||
    say "'$prefix' is not a 32-bit prefix; the programs may still run"
  shown_prefix="$prefix"
  if "$east_asian_fonts"; then
    say "adding the Japanese, Chinese and Korean font to $prefix"
    wine_add_east_asian_fonts
  fi
else
  [ -f "$build/wineprefix/.made" ] || say "preparing the Wine prefix (one time, about ten seconds)"
  wine_use_prefix "$build/wineprefix"
  shown_prefix="build/windows/wineprefix"
fi
# The prefix is this run's alone until it ends: another run waits, and no run ends a Wine
# server that another one uses.
wine_lock_prefix "another run.sh is using $shown_prefix; waiting"

if [ -n "$record" ]; then
  # The recording library stands at C:\KIV.dll and passes every call on to the camera's own,
  # which stays where it is so that the libraries it needs are found beside it.
  cp "$build/bin/KIV_recorder.dll" "$WINEPREFIX/drive_c/KIV.dll"
  export KIV_RECORD_LIBRARY="$(windows_path "$library")"
  export KIV_RECORD_DIR="$(windows_path "$record")"
  if [ -f "$record/calls.log" ]; then
    # The recording library keeps a recording it finds, and records beside it.
    say "$record holds a recording already; it stays as it is, and this session goes into a numbered folder in it (session-2, ...)"
  else
    say "recording into $record"
  fi
else
  cp "${library:-$build/bin/KIV.dll}" "$WINEPREFIX/drive_c/KIV.dll"
fi
if [ -n "$replay" ]; then
  # Replayed at the recorded pace unless the caller says otherwise (KIV_REPLAY_TIMING=0).
  export KIV_REPLAY="$(windows_path "$replay")" KIV_REPLAY_TIMING="${KIV_REPLAY_TIMING:-1}"
  say "replaying $replay"
fi

ports='HKLM\Software\Wine\Ports'
if [ -n "$device" ]; then
  [ "$(id -u)" -ne 0 ] ||
    say "running as root; for everyday use, add your user to the device's group instead"
  DISPLAY= wine reg add "$ports" /v COM1 /t REG_SZ /d "$device" /f >/dev/null 2>&1
  wineserver -w
elif [ -z "$prefix" ] &&
  sed -n '/^\[Software\\\\Wine\\\\Ports\]/,/^$/p' "$WINEPREFIX/system.reg" | grep -q '^"COM1"='; then
  # The project's own prefix goes back to Wine's default COM1 when no device is named. The
  # registry file tells whether there is anything to undo, without starting Wine to ask.
  DISPLAY= wine reg delete "$ports" /v COM1 /f >/dev/null 2>&1 || true
  wineserver -w
fi

say "starting $program under Wine"
if [ -n "${DISPLAY:-}" ]; then
  set +e
  wine "$build/bin/$program.exe"
  status=$?
  set -e
  wineserver -w
  [ "$status" -eq 0 ] || say "$program ended with exit code $status"
  exit "$status"
fi

wine_start_display
trap 'wine_stop' EXIT
mkdir -p "$build/screenshots"
screenshot="$build/screenshots/$program-$(date +%Y%m%d-%H%M%S)-$$.png"
set +e
wine "$build/bin/uidriver.exe" "$build/bin/$program.exe" "${steps[@]}" \
  --screenshot "$(windows_path "$screenshot")"
status=$?
set -e
if [ -f "$screenshot" ]; then
  echo "$screenshot"
fi
if [ "$status" -ne 0 ]; then
  say "$program did not run through (see above)"
  exit 1
fi
