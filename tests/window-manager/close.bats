#!/usr/bin/env bats
# The user's close under a window manager (openbox), as on a desktop: a real click on the close
# button of the frame the window manager draws, and Alt+F4, which the window manager turns into a
# close request. Made while a handler runs (the show, a slow dump), the close is held and served
# once the handler has ended: the window closes once, and CAM_ClosePort is the last call.

setup() {
  load ../build-prefix
  use_own_prefix close.bats
  wine_start_display
  # The window manager is up once it has named itself on the root window. On a busy machine
  # that took more than ten seconds once. It ended as it started once in about a hundred runs
  # beside busy processes, with no word that reached the test: its own words are kept, and it is
  # started once more.
  local attempt tries
  for attempt in 1 2; do
    openbox --sm-disable >"$BATS_TEST_TMPDIR/openbox.out" 2>&1 &
    OPENBOX_PID=$!
    tries=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
      tries=$((tries + 1))
      kill -0 "$OPENBOX_PID" 2>/dev/null || break
      [ "$tries" -lt 600 ] || { echo "openbox did not start within 60 s" >&2; return 1; }
      sleep 0.1
    done
    kill -0 "$OPENBOX_PID" 2>/dev/null && break
    echo "openbox ended as it started (attempt $attempt): $(cat "$BATS_TEST_TMPDIR/openbox.out")" >&2
    [ "$attempt" -lt 2 ] || return 1
  done
  cp "$BIN/KIV.dll" "$WINEPREFIX/drive_c/KIV.dll"
  CALL_LOG="$(mktemp)"
}

teardown() {
  [ -n "${PROGRAM_PID:-}" ] && kill "$PROGRAM_PID" 2>/dev/null || true
  kill "$OPENBOX_PID" 2>/dev/null || true
  wait "$OPENBOX_PID" 2>/dev/null || true
  wine_stop
  rm -f "$CALL_LOG"
}

# Starts a program with stand-in settings and waits for its window, framed by openbox.
start_program() {
  local program="$1"
  shift
  env "$@" KIV_LOG="Z:${CALL_LOG//\//\\}" wine "$BIN/$program" >/dev/null 2>&1 &
  PROGRAM_PID=$!
  FORM="$(timeout 30 xdotool search --sync --name '^Form1$' | head -n 1)"
  [ -n "$FORM" ]
  # Clicks and Alt+F4 go where they should once openbox shows the window and has made it the
  # active one.
  local tries=0
  until xwininfo -id "$FORM" | grep -q 'IsViewable' &&
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$FORM" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "openbox did not show and activate Form1" >&2; return 1; }
    sleep 0.1
  done
}

# A real click at a point of the form's client area, given in twips as the layout has it.
click_in_form() {
  local x=$(($1 / 15)) y=$(($2 / 15))
  eval "$(xdotool getwindowgeometry --shell "$FORM")"
  xdotool mousemove $((X + x)) $((Y + y)) click 1
}

# A real click on the close button of openbox's frame: the title bar's right end.
click_close_button() {
  local frame
  frame="$(xwininfo -tree -id "$FORM" | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')"
  local left top width
  left="$(xwininfo -id "$frame" | sed -n 's/.*Absolute upper-left X: *//p')"
  top="$(xwininfo -id "$frame" | sed -n 's/.*Absolute upper-left Y: *//p')"
  width="$(xwininfo -id "$frame" | sed -n 's/.*Width: *//p')"
  xdotool mousemove $((left + width - 10)) $((top + 10)) click 1
}

close_with_alt_f4() {
  xdotool key --clearmodifiers alt+F4
}

wait_for_log_lines() {
  local pattern="$1" count="$2" tries=0
  until [ "$(grep -c -- "$pattern" "$CALL_LOG")" -ge "$count" ]; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { echo "no $count x '$pattern' in:"; cat "$CALL_LOG"; return 1; }
    sleep 0.1
  done
}

# The program ended by itself within the time, and closed the port once, as the last call.
expect_closed_once_after() {
  local last_call_before="$1" tries=0
  while kill -0 "$PROGRAM_PID" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "the window did not close"; cat "$CALL_LOG"; return 1; }
    sleep 0.1
  done
  PROGRAM_PID=""
  cat "$CALL_LOG"
  [ "$(grep -c 'CAM_ClosePort' "$CALL_LOG")" -eq 1 ]
  tail -n 1 "$CALL_LOG" | grep -q 'CAM_ClosePort -> 1'
  tail -n 2 "$CALL_LOG" | head -n 1 | grep -q -- "$last_call_before"
}

dismiss_demo_done() {
  local box
  box="$(timeout 40 xdotool search --sync --name '^lampdemo$' | head -n 1)"
  [ -n "$box" ]
  [ "$(grep -c 'CAM_TrackLight' "$CALL_LOG")" -eq 32 ]
  [ "$(grep -c 'CAM_ClosePort' "$CALL_LOG")" -eq 0 ]
  xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus "$box"
  xdotool key Return
}

@test "the close button during the show closes the window once, after Demo Done" {
  start_program lampdemo.exe
  click_in_form 2347 2587 # "Start Show"
  wait_for_log_lines CAM_TrackLight 3
  click_close_button
  dismiss_demo_done
  expect_closed_once_after 'CAM_TrackLight light=48 -> 1'
}

@test "Alt+F4 during the show closes the window once, after Demo Done" {
  start_program lampdemo.exe
  click_in_form 2347 2587
  wait_for_log_lines CAM_TrackLight 3
  close_with_alt_f4
  dismiss_demo_done
  expect_closed_once_after 'CAM_TrackLight light=48 -> 1'
}

@test "the close button during a slow dump closes the window once, after the dump" {
  start_program framedemo.exe KIV_DUMP_DELAY_MS=3000
  click_in_form 4987 727 # "Dump Frame"
  # The dump's handler runs from before the ping on; the close comes inside it.
  wait_for_log_lines CAM_Ping 1
  click_close_button
  expect_closed_once_after 'CAM_DumpFrame zero=1 -> 1'
}

@test "Alt+F4 during a slow dump closes the window once, after the dump" {
  start_program framedemo.exe KIV_DUMP_DELAY_MS=3000
  click_in_form 4987 727
  # The dump's handler runs from before the ping on; the close comes inside it.
  wait_for_log_lines CAM_Ping 1
  close_with_alt_f4
  expect_closed_once_after 'CAM_DumpFrame zero=1 -> 1'
}
