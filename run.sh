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
  echo "run.sh: $usage_line" >&2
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
replay_reports_a_thread_crash=false
# Ctrl+C or a TERM ends the run as a failure, whatever it was doing. A terminal's Ctrl+C reaches
# its whole foreground process group, and Wine's processes and Xvfb each take it their own way
# (Wine ignores it, Xvfb dies), while bash does not act on a SIGINT that its child survived. So
# the children run in process groups of their own (apart, below), which the terminal's Ctrl+C
# does not reach; this script passes INT and TERM on to the one that runs and, once it has
# stopped, ends as interrupted. The EXIT trap set below still ends the Wine processes and the
# display this run started, and the locks go with the shell.
interrupted=false
running_child=""
on_interrupt() {
  interrupted=true
  if [ -n "$running_child" ]; then
    kill -TERM -- "-$running_child" 2>/dev/null || true
  fi
}
# Set before anything else is done, so that a Ctrl+C in the first moments is said as any other.
trap on_interrupt INT TERM

# Says that the run was interrupted, once, and ends what of Wine it started.
said_interrupted=false
say_interrupted() {
  "$said_interrupted" && return 0
  said_interrupted=true
  echo "run.sh: interrupted" >&2
  # The Wine server of a prefix being made, or of this run's prefix, outlives its programs:
  # ended here, before the run is, so that nothing of the run is left behind.
  local wine_prefix="${making_prefix:-${run_prefix:-}}"
  if [ -n "$wine_prefix" ]; then
    WINEPREFIX="$wine_prefix" wineserver -k >/dev/null 2>&1 || true
    # And the folder that server kept in the temporary folder (the exit trap's wine_stop does
    # it for the run's prefix, not for one cut while it was made).
    if declare -F wine_remove_server_folder >/dev/null; then
      WINEPREFIX="$wine_prefix" wine_remove_server_folder
    fi
  fi
  if [ -n "$record" ]; then
    echo "run.sh: the recording in $record is incomplete: the session was cut before the program closed the camera" >&2
  fi
}

stop_if_interrupted() {
  "$interrupted" || return 0
  say_interrupted
  exit 130
}

# A command in the terminal's own group (the setup) that a Ctrl+C ends ends the run through
# set -e before any check: it is said here all the same.
on_exit() {
  if "$interrupted"; then
    say_interrupted
  fi
}
trap on_exit EXIT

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
  if [ -n "$record" ] && grep -qaF "KIV camera library recorder: records every call" "$library"; then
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

# The largest call log a replay takes: a session's log is a few kilobytes a minute.
largest_call_log_bytes=$((1024 * 1024 * 1024))

# Checks a recording before it is replayed, so that a broken one is named at once instead of
# replaying silently wrong: its lines, its dumps, that it is the program's, and its waits. The
# lines are read by recording_check, the same reading the replay makes, in one pass that takes
# a 100 MB log in about a second.
check_recording() {
  local folder="$1" shown="$2" size result
  size="$(stat -c %s "$folder/calls.log")"
  [ "$size" -le "$largest_call_log_bytes" ] ||
    fail "'$shown/calls.log' holds $size bytes, far more than a session records; it is no recording of one"
  if [ "$size" -gt $((8 * 1024 * 1024)) ]; then
    say "checking the recording ($((size / 1024 / 1024)) MiB)"
  fi
  result="$("$recording_check" "$folder/calls.log")" || true
  stop_if_interrupted
  local verdict calls pings dumps lights longest ended ending last_line exception nul_tail
  read -r verdict calls pings dumps lights longest ended ending last_line exception nul_tail \
    <<<"$(head -n 1 <<<"$result")"
  case "$verdict" in
    ok) ;;
    bad) fail "line $calls of '$shown/calls.log' is no call line: '$(head -n 1 <<<"$result" | cut -d ' ' -f 3-)'" ;;
    order) fail "the lines of '$shown/calls.log' are out of order at line $calls" ;;
    empty) fail "'$shown/calls.log' holds no calls: there is nothing to replay" ;;
    large) fail "'$shown/calls.log' holds $calls bytes, far more than a session records; it is no recording of one" ;;
    *) fail "cannot read '$shown/calls.log': $(head -n 1 <<<"$result" | cut -d ' ' -f 2-)" ;;
  esac
  local kind number name dump unsaved=0 words=""
  while read -r kind number name; do
    case "$kind" in
      dump)
        dump="$folder/$name"
        [ -f "$dump" ] || fail "'$shown' lacks $name, which line $number names"
        [ "$(stat -c %s "$dump")" -eq 40001 ] ||
          fail "'$shown/$name' holds $(stat -c %s "$dump") bytes; a dump holds 40001" ;;
      unsaved) unsaved=$((unsaved + 1)) ;;
      exception) words="$number${name:+ $name}" ;;
    esac
  done < <(tail -n +2 <<<"$result")
  if [ "$program" = framedemo ]; then
    [ "$lights" -eq 0 ] || [ $((pings + dumps)) -gt 0 ] ||
      fail "'$shown' was recorded with lampdemo (CAM_TrackLight calls); replay it with ./run.sh lampdemo --replay"
    # A session that ended inside a call, or was cut, may lack the dump of its last ping.
    [ "$pings" -eq "$dumps" ] || { [ "$ending" != whole ] && [ "$pings" -eq $((dumps + 1)) ]; } ||
      fail "'$shown/calls.log' has $pings CAM_Ping and $dumps CAM_DumpFrame calls; each \"Dump Frame\" makes one of each"
  else
    [ $((pings + dumps)) -eq 0 ] || [ "$lights" -gt 0 ] ||
      fail "'$shown' was recorded with framedemo (CAM_Ping and CAM_DumpFrame calls); replay it with ./run.sh framedemo --replay"
  fi
  if [ "${KIV_REPLAY_TIMING:-1}" != 0 ] && [ "$longest" -gt "$longest_replayed_wait_ms" ]; then
    fail "a call in '$shown' took ${longest} ms when recorded, longer than the ${longest_replayed_wait_ms} ms a replay waits; replay it with KIV_REPLAY_TIMING=0"
  fi
  if [ "$unsaved" -gt 0 ]; then
    say "$unsaved dump(s) in $shown were not saved when recorded, or their line was cut; at each the replay says so, and that CAM_DumpFrame returns 0"
  fi
  if [ "$nul_tail" = nul ]; then
    say "the recording in $shown ends in NUL bytes after line $last_line, as a write cut by a power loss leaves; the replay goes up to there"
  elif [ "$ending" = stopped ]; then
    say "the recording in $shown is incomplete: the recording library stopped at line $last_line, where a line could not be written; the replay goes up to there"
  elif [ "$ending" = cut-writing ]; then
    say "the recording in $shown is incomplete: the session was cut while line $last_line was written, before the program closed the camera; the replay goes up to there"
  elif [ "$ending" = cut ]; then
    say "the recording in $shown is incomplete: it ends at line $last_line, before the program closed the camera (the session was cut); the replay goes up to there"
  fi
  # Headless, the run waits for the report of a library thread's crash, which may come after the
  # last step.
  [ "$ending" != thread ] || replay_reports_a_thread_crash=true
  if [ "$ending" = exited ] && [ "$exception" != - ]; then
    say "the session in $shown ended inside $ended, which never returned: the recorded library ended the program there with exit code $exception; the replay goes up to that call and ends the program the same way, with no crash to report"
  elif [ "$ending" = exited ]; then
    say "the session in $shown ended inside $ended, which never returned: the recorded library ended the program there (an older recording library did not record the exit code); the replay goes up to that call and ends the program with exit code 1, with no crash to report"
  elif [ "$ending" = thread ]; then
    say "the session in $shown ended when the recorded library crashed on a thread of its own, after line $((last_line - 1)), with exception $exception ($words); the replay goes up to there, a thread of the replay raises the same exception, and the program reports it"
  elif [ "$ending" = inside ] && [ "$exception" != - ]; then
    say "the session in $shown ended inside $ended, which never returned: the recorded library crashed there with exception $exception ($words); the replay goes up to that call, which raises the same exception, and the program reports it"
  elif [ "$ending" = inside ]; then
    say "the session in $shown ended inside $ended, which never returned: the recorded library crashed there, and the recording does not say how; the replay goes up to that call, says so, and ends there, and the program reports it"
  fi
}

if [ -n "$replay" ]; then
  shown_replay="$replay"
  replay="$(from_start_folder "$replay")"
  [ -f "$replay/calls.log" ] || fail "'$shown_replay' holds no recording (no calls.log)"
fi
if [ -n "$prefix" ]; then
  shown="$prefix"
  prefix="$(from_start_folder "$prefix")"
  [ -e "$prefix" ] || fail "the Wine prefix '$shown' does not exist"
  [ -d "$prefix" ] || fail "the Wine prefix '$shown' is not a folder"
  [ -f "$prefix/system.reg" ] || fail "'$shown' is not a Wine prefix (it has no system.reg)"
fi

# Runs a command in a process group of its own, waits for it, and returns its exit status; an
# interruption meanwhile ends the run.
apart() {
  stop_if_interrupted
  # Without the prefix's lock (see wine_lock_prefix): what it starts may outlive the run.
  setsid "$@" 8>&- &
  running_child=$!
  local status=0 waited=0
  while :; do
    status=0
    wait "$running_child" || status=$?
    kill -0 "$running_child" 2>/dev/null || break
    # Interrupted: the child was asked to stop; a child that does not is made to, soon enough
    # that a Ctrl+C ends the run within about two seconds.
    waited=$((waited + 1))
    if [ "$waited" -gt 10 ]; then
      kill -KILL -- "-$running_child" 2>/dev/null || true
    fi
    sleep 0.1
  done
  running_child=""
  stop_if_interrupted
  return "$status"
}

# A run needs room in the checkout for the Windows programs' build and, the first time, a Wine
# prefix: measured, 0.6 GB of prefix and up to 0.1 GB of build; 1.5 GB leaves room for the
# prefix's first session. What the build already holds is reused. A run that starts without the
# room would fail late, with a copy's raw "No space left on device".
run_needs_mb=1500
check_room() {
  local free_mb held_mb need_mb
  free_mb="$(df -Pm "$project" | awk 'NR == 2 { print $4 }')"
  held_mb="$({ du -smc "$project/build/windows" 2>/dev/null || true; } |
    awk '$2 == "total" { print $1 }')"
  need_mb=$((run_needs_mb - ${held_mb:-0}))
  [ "$need_mb" -ge 200 ] || need_mb=200
  if [ "$free_mb" -lt "$need_mb" ]; then
    fail "the checkout's disk has $free_mb MB free; a run needs about $need_mb MB more there (the Windows programs' build and their Wine prefix). Make room, then run it again."
  fi
}
check_room

# Setup stays in the terminal's own group: it may ask for a sudo password there.
tools/setup.sh
stop_if_interrupted

# The recording is read as the replay will read it, by the native build's recording_check,
# before anything of Wine starts.
if [ -n "$replay" ]; then
  native="$project/build/native"
  mkdir -p "$native" 2>/dev/null && [ -w "$native" ] ||
    fail "cannot write into $native, where the recording's check is built; run.sh needs a checkout you may write in"
  exec 8>"$native.build-lock"
  flock 8
  [ -f "$native/CMakeCache.txt" ] ||
    apart cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
  apart cmake --build "$native" -j "$(nproc)" --target recording_check >/dev/null
  exec 8>&-
  recording_check="$native/bin/recording_check"
  check_recording "$replay" "$shown_replay"
fi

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
apart cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
apart cmake --build "$build" -j "$(nproc)" --target "$program" kiv_standin kiv_recorder uidriver \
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
  if [ ! -f "$build/wineprefix/.made" ]; then
    say "preparing the Wine prefix (one time, about ten seconds)"
    # Made apart, so that Ctrl+C stops it; then taken up here, which is quick once it is made.
    making_prefix="$build/wineprefix"
    apart bash -c 'source tools/wine-env.sh && wine_use_prefix "$1"' _ "$build/wineprefix"
    making_prefix=""
  fi
  wine_use_prefix "$build/wineprefix"
  shown_prefix="build/windows/wineprefix"
fi
# The prefix is this run's alone until it ends: another run waits, and no run ends a Wine
# server that another one uses.
wine_lock_prefix run.sh "run.sh: another run.sh is using $shown_prefix; waiting"
run_prefix="$WINEPREFIX"
# A run that was killed (kill -9, a closed terminal) could not end its display and Wine's
# programs: they are ended now, and what this run starts is marked in their place.
wine_end_leftovers run.sh
wine_mark_run

if [ -n "$record" ]; then
  # The recording library stands at C:\KIV.dll and passes every call on to the camera's own,
  # which stays where it is so that the libraries it needs are found beside it.
  cp "$build/bin/KIV_recorder.dll" "$WINEPREFIX/drive_c/KIV.dll"
  export KIV_RECORD_LIBRARY="$(windows_path "$library")"
  export KIV_RECORD_DIR="$(windows_path "$record")"
  if [ -e "$record/calls.log" ]; then
    # The recording library keeps what it finds at calls.log, and records into the first
    # numbered folder that is not there yet.
    session=2
    while [ -e "$record/session-$session" ]; do
      session=$((session + 1))
    done
    if [ -d "$record/calls.log" ]; then
      say "$record/calls.log is a folder, so $record cannot take this session's log; it stays as it is, and this session goes into $record/session-$session"
    else
      say "$record holds a recording already; it stays as it is, and this session goes into $record/session-$session"
    fi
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
  DISPLAY= apart wine reg add "$ports" /v COM1 /t REG_SZ /d "$device" /f >/dev/null 2>&1
  apart wineserver -w
elif [ -z "$prefix" ] &&
  sed -n '/^\[Software\\\\Wine\\\\Ports\]/,/^$/p' "$WINEPREFIX/system.reg" | grep -q '^"COM1"='; then
  # The project's own prefix goes back to Wine's default COM1 when no device is named. The
  # registry file tells whether there is anything to undo, without starting Wine to ask.
  DISPLAY= apart wine reg delete "$ports" /v COM1 /f >/dev/null 2>&1 || true
  apart wineserver -w
fi

say "starting $program under Wine"
if [ -n "${DISPLAY:-}" ]; then
  set +e
  apart wine "$build/bin/$program.exe"
  status=$?
  set -e
  apart wineserver -w
  [ "$status" -eq 0 ] || say "$program ended with exit code $status"
  exit "$status"
fi

# Set before the display starts: a Ctrl+C in the moment it starts ends the run through set -e,
# and the display must go with it. wine_stop comes last: any wineserver command, on_exit's too,
# makes the server's temporary folder again, which wine_stop removes.
trap 'on_exit; wine_stop' EXIT
wine_start_display
# No command substitution here, where the Ctrl+C of a user who changed their mind is likely
# (see wine_start_display): the names come from bash's own printf.
mkdir -p "$build/screenshots"
printf -v screenshot '%s/screenshots/%s-%(%Y%m%d-%H%M%S)T-%s.png' "$build" "$program" -1 "$$"
printf -v windows_screenshot 'Z:%s' "${screenshot//\//\\}"
if "$replay_reports_a_thread_crash"; then
  steps+=(--wait-for-report 30)
fi
set +e
apart wine "$build/bin/uidriver.exe" "$build/bin/$program.exe" "${steps[@]}" \
  --screenshot "$windows_screenshot"
status=$?
set -e
if [ -f "$screenshot" ]; then
  echo "$screenshot"
fi
if [ "$status" -ne 0 ]; then
  say "$program did not run through (see above)"
  exit 1
fi
