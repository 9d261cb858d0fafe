# Shell functions for running Windows programs under Wine: sourced by the other tools.

# Points Wine at a private 32-bit prefix, making it on first use. Concurrent callers wait for
# the one that makes it.
wine_use_prefix() {
  export WINEPREFIX="$1"
  export WINEARCH=win32
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.made" ]; then
      rm -rf "$WINEPREFIX"
      DISPLAY= wineboot -i >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.made"
    fi
  ) 9>"$WINEPREFIX.lock"
}

# Starts a private Xvfb on a free display number and exports DISPLAY.
wine_start_display() {
  local display_file
  display_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  WINE_XVFB_PID=$!
  local tries=0
  while [ ! -s "$display_file" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$WINE_XVFB_PID" 2>/dev/null; then
      echo "wine-env: Xvfb did not start" >&2
      rm -f "$display_file"
      return 1
    fi
    sleep 0.05
  done
  export DISPLAY=":$(head -n 1 "$display_file")"
  rm -f "$display_file"
}

# Ends Wine's processes in the prefix and the private display.
wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${WINE_XVFB_PID:-}" ]; then
    kill "$WINE_XVFB_PID" 2>/dev/null || true
    wait "$WINE_XVFB_PID" 2>/dev/null || true
  fi
}
