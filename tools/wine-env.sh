# Shell functions for running Windows programs under Wine: sourced by the other tools.

# Points Wine at a private 32-bit prefix, making it on first use. Concurrent callers wait for
# the one that makes it. With WINE_PREFIX_ARCH=win64 the prefix is a 64-bit one, where 32-bit
# programs run as on 64-bit Windows (WOW64: their system modules in SysWOW64).
wine_use_prefix() {
  export WINEPREFIX="$1"
  export WINEARCH="${WINE_PREFIX_ARCH:-win32}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    local started_wine=false
    # A prefix whose system folder is gone is made anew, whatever its marker says.
    if [ ! -f "$WINEPREFIX/.made" ] ||
      [ ! -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
      rm -rf "$WINEPREFIX"
      DISPLAY= wineboot -i >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.made"
      started_wine=true
    fi
    # WINE_PLAIN_PREFIX=1 leaves the prefix as a user's own would be, without this and the fonts
    # below.
    if [ ! -f "$WINEPREFIX/.crashes-end-at-once-on-every-wine" ] &&
      [ "${WINE_PLAIN_PREFIX:-0}" != 1 ]; then
      # A crashing program ends at once with its exception code: no automatic debugger and no
      # crash dialog waiting for a click on a display nobody looks at. An empty debugger does
      # that under Wine 8 and 10 alike; Wine 10 starts winedbg when the value is missing.
      # A 64-bit prefix keeps the 32-bit programs' view of it apart. `wine reg` is the 32-bit
      # reg.exe there, for which HKLM\Software is that view: the other is named with /reg:64.
      local view views=(/reg:32)
      [ "$WINEARCH" != win64 ] || views+=(/reg:64)
      for view in "${views[@]}"; do
        DISPLAY= wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
          /v Debugger /t REG_SZ /d '' /f "$view" >/dev/null 2>&1 || true
      done
      DISPLAY= wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 \
        /f >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.crashes-end-at-once-on-every-wine"
      started_wine=true
    fi
    if [ ! -f "$WINEPREFIX/.east-asian-fonts" ] && [ "${WINE_PLAIN_PREFIX:-0}" != 1 ]; then
      wine_add_east_asian_fonts
      touch "$WINEPREFIX/.east-asian-fonts"
      started_wine=true
    fi
    # (Only after Wine ran here: otherwise another run's server may be in use.)
    [ "$started_wine" = false ] || wine_remove_server_folder
  ) 9>"$WINEPREFIX.lock"
}

# Points Wine at a prefix of the caller's own, copied from a template prefix that is made once
# and shared by every copy: a copy takes under a second, a boot with those settings about twenty.
# With WINE_PLAIN_PREFIX=1 the copy is of the template as wineboot left it (TEMPLATE.plain), as a
# user's own prefix is. The caller's home folder is one of the copy's own as well, beside it, so
# that nothing Wine or a test writes there meets another run's.
wine_use_prefix_copy() {
  local template="$1" prefix="$2" source="$1"
  [ "${WINE_PLAIN_PREFIX:-0}" != 1 ] || source="$template.plain"
  wine_make_template "$template"
  wine_copy_prefix_once "$source" "$prefix"
  export HOME="$prefix.home"
  # Caches (fontconfig's among them) are the copy's own too, whatever the caller's environment.
  export XDG_CACHE_HOME="$HOME/.cache"
  mkdir -p "$HOME"
  wine_use_prefix "$prefix"
}

# Makes the prefix TO a copy of the prefix FROM, unless it is one already; it is made again when
# FROM was made anew after it.
wine_copy_prefix_once() {
  local from="$1" to="$2"
  mkdir -p "$(dirname "$to")"
  (
    flock 9
    if [ ! -f "$to/.made" ] || [ "$from/.made" -nt "$to/.made" ]; then
      rm -rf "$to" "$to.copying"
      # Held shared: FROM is not being made or changed while it is copied.
      { flock -s 6 && wine_copy_prefix "$from" "$to.copying"; } 6>"$from.lock"
      # FROM's server folder; a copy that keeps it can hang.
      rm -f "$to.copying/wineserver"
      wine_move_home_links "$to.copying" "$from.home" "$to.home"
      # tar keeps whole seconds of a time: the copy's marker would seem older than FROM's.
      touch -r "$from/.made" "$to.copying/.made"
      mv "$to.copying" "$to"
    fi
  ) 9>"$to.lock"
}

# The kinds of file in a prefix's Windows folder and Program Files that nothing but an update of
# Wine itself writes: programs, libraries, drivers, code page tables, fonts and themes.
WINE_UNCHANGING_KINDS=(dll exe drv sys nls vxd ocx cpl acm tlb ax com ds msstyles ttf ttc otf fon)

# Copies the prefix FROM to the new folder TO. The files of WINE_UNCHANGING_KINDS, all but 3 MB of
# a 64-bit prefix's 1.3 GB and 2 MB of a 32-bit one's 620 MB, are the same in every copy: they are
# hard links to FROM's, so that the hundred copies of a run take under a gigabyte, not eighteen.
# Everything else (the registry, the user folders, C:\ itself, those folders' other files) is
# each copy's own.
wine_copy_prefix() {
  local from="$1" to="$2" tree file kind
  local trees=() own=()
  for tree in "$from"/drive_c/windows "$from/drive_c/Program Files"*; do
    [ ! -d "$tree" ] || trees+=("${tree#"$from/"}")
  done
  for kind in "${WINE_UNCHANGING_KINDS[@]}"; do
    own+=(! -iname "*.$kind")
  done
  mkdir -p "$to"
  tar -C "$from" "${trees[@]/#/--exclude=./}" -cf - . | tar -C "$to" -xf -
  for tree in "${trees[@]}"; do
    cp -a --link "$from/$tree" "$to/$tree"
    find "$to/$tree" -type f "${own[@]}" -print0 |
      while IFS= read -r -d '' file; do
        cp -a --remove-destination "$from/${file#"$to/"}" "$file"
      done
  done
}

# Makes the files of WINE_UNCHANGING_KINDS that are alike in the given prefixes one file, with hard
# links: the 32-bit modules of a 64-bit prefix (SysWOW64) are those of a 32-bit prefix of the same
# Wine, 600 MB of each Wine's templates. Copies made before keep their own.
wine_share_unchanging_files() {
  local kinds prefix locks=()
  kinds="$(IFS='|' && echo "${WINE_UNCHANGING_KINDS[*]}")"
  # Each prefix's lock, held as while it is made: no copy is made of it meanwhile.
  for prefix in "$@"; do
    locks+=(flock "$prefix.lock")
  done
  "${locks[@]}" hardlink --quiet --content \
    --include "/drive_c/(windows|Program Files[^/]*)/.*\.($kinds)\$" "$@"
}

# Makes the template prefix that wine_use_prefix_copy copies, unless it is made already; a caller
# who knows copies are coming can have it made ahead, while it does other work. Wineboot makes
# TEMPLATE.plain, and TEMPLATE is a copy of it with the tests' settings: the two share their
# unchanging files, so the plain one costs the template a few megabytes, not a second boot.
wine_make_template() {
  mkdir -p "$1.plain.home"
  (HOME="$1.plain.home" WINE_PLAIN_PREFIX=1 wine_use_prefix "$1.plain")
  wine_copy_prefix_once "$1.plain" "$1"
  mkdir -p "$1.home"
  (HOME="$1.home" WINE_PLAIN_PREFIX=0 wine_use_prefix "$1")
}

# The links of a prefix's user folders (Desktop, Downloads, ...) that Wine made into the home
# folder FROM are pointed at the same places in the home folder TO.
wine_move_home_links() {
  local prefix="$1" from="$2" to="$3" link target
  for link in "$prefix"/drive_c/users/*/*; do
    [ -L "$link" ] || continue
    target="$(readlink "$link")"
    case "$target" in
      "$from") ln -sfn "$to" "$link" ;;
      "$from"/*) ln -sfn "$to${target#"$from"}" "$link" ;;
    esac
  done
}

# The font with Japanese, Chinese and Korean glyphs that tools/setup.sh installs, and the name
# Windows programs know it by.
WINE_EAST_ASIAN_FONT=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
WINE_EAST_ASIAN_FACE="WenQuanYi Micro Hei"

# Makes Japanese, Chinese and Korean text readable in the current prefix. Under such a locale
# Wine maps the dialog font to a Windows font of that language ("MS UI Gothic", "SimSun", ...),
# and a prefix has none of them: every text would be drawn as boxes. The font goes into the
# prefix's Fonts folder, and each of those names is made to stand for it.
wine_add_east_asian_fonts() {
  [ -f "$WINE_EAST_ASIAN_FONT" ] || return 0
  # (A new file: in a copy of a prefix the old one may be shared with other copies.)
  cp --remove-destination "$WINE_EAST_ASIAN_FONT" "$WINEPREFIX/drive_c/windows/Fonts/"
  local faces=(
    "MS Shell Dlg" "MS Shell Dlg 2"
    "MS UI Gothic" "MS Gothic" "MS PGothic" "Meiryo UI" "Yu Gothic UI"
    "SimSun" "NSimSun" "Microsoft YaHei UI"
    "PMingLiU" "MingLiU" "Microsoft JhengHei UI"
    "Gulim" "Dotum" "Malgun Gothic"
  )
  local registry_file face
  registry_file="$(mktemp --suffix=.reg)"
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    for face in "${faces[@]}"; do
      printf '"%s"="%s"\r\n' "$face" "$WINE_EAST_ASIAN_FACE"
    done
  } >"$registry_file"
  DISPLAY= wine reg import "Z:${registry_file//\//\\}" >/dev/null 2>&1
  wineserver -w
  rm -f "$registry_file"
}

# Points the current prefix's Documents folder at a folder beside the prefix, in the build
# folder, instead of the home folder that Wine links it to: test runs of two checkouts at once
# then keep their recorded sessions apart. Its name has characters of no one ANSI code page
# (Polish and Japanese), as a user's Documents may, so that every test that records into it
# shows a path handled in any characters. For the project's own test prefixes only; a user's
# prefix is left as it is.
wine_documents_beside_prefix() {
  local documents="$WINEPREFIX.documents-Łukasz-日本"
  local link="$WINEPREFIX/drive_c/users/$(id -un)/Documents"
  mkdir -p "$documents"
  # Only Wine's own link is replaced; a real folder there is somebody's, and stays.
  if [ "$(readlink "$link" 2>/dev/null)" != "$documents" ] && { [ -L "$link" ] || [ ! -e "$link" ]; }; then
    rm -f "$link"
    ln -s "$documents" "$link"
  fi
}

# Holds the current prefix until this shell ends, so that no other run starts or ends Wine in it
# meanwhile; a run that finds it held says so (the message given) and waits. WHO names the caller
# in its lines, and is what a command line of a run of its kind contains: a holder that is no such
# run (a program left over from a run that was cut, which kept the lock's file open) is named
# after a few seconds, with how to end it.
#
# The lock's file stays open on descriptor 8 for the shell's life. A process started meanwhile
# inherits it, and would hold the lock for as long as it lives: every program a run starts that
# may outlive it (Xvfb, socat, Wine's programs, and so Wine's server) is started with descriptor 8
# closed (8>&-).
wine_lock_prefix() {
  local who="$1" message="$2" lock="$WINEPREFIX.run-lock"
  exec 8>"$lock"
  flock -n 8 && return 0
  echo "$message" >&2
  flock -w 5 8 && return 0
  local pid command
  while read -r pid; do
    command="$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")" || continue
    [[ "$command" != *"$who"* ]] || continue
    echo "$who: the prefix's lock ($lock) is held by process $pid ($command), which is no $who; it is likely left over from a run that was cut: end it with 'kill $pid' (the wait goes on by itself)" >&2
  done < <(wine_holders_of "$lock")
  flock 8
}

# The processes, other than this shell, that have FILE open: a process id a line.
wine_holders_of() {
  find /proc/[0-9]*/fd -lname "$1" 2>/dev/null | cut -d / -f 3 | sort -un | grep -vx "$$" || true
}

# The processes, other than this shell, whose environment holds NAME=VALUE, as they were started:
# a process id a line.
wine_processes_with() {
  grep -lzx -- "$1" /proc/[0-9]*/environ 2>/dev/null | cut -d / -f 3 | grep -vx "$$" || true
}

# The marker in the environment of every program a run starts on the current prefix, once it
# holds the prefix: WINE_RUN_OF=PREFIX.
wine_mark_run() {
  export WINE_RUN_OF="$WINEPREFIX"
}

# Ends what a run on the current prefix that was cut (killed, so that its own ending never ran)
# left running: its display, its Wine programs and Wine's server, known by the marker that
# wine_mark_run gave them. Called once the prefix's lock is held, when no run uses the prefix.
# WHO names the caller in the line that says what was ended.
wine_end_leftovers() {
  local who="$1" pid program pids=() names=()
  while read -r pid; do
    [ -n "$pid" ] || continue
    pids+=("$pid")
    # The program's file name alone, of a Unix or a Windows path.
    program="$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | head -n 1)"
    program="${program##*/}"
    names+=("$pid ${program##*\\}")
  done < <(wine_processes_with "WINE_RUN_OF=$WINEPREFIX")
  [ "${#pids[@]}" -gt 0 ] || return 0
  local list
  list="$(printf '%s, ' "${names[@]}")"
  echo "$who: ending what a run that was cut left running on $WINEPREFIX: ${list%, }" >&2
  wineserver -k >/dev/null 2>&1 8>&- || true
  kill -TERM "${pids[@]}" 2>/dev/null || true
  local tries=0
  while [ "$tries" -lt 20 ] && kill -0 "${pids[@]}" 2>/dev/null; do
    tries=$((tries + 1))
    sleep 0.05
  done
  kill -KILL "${pids[@]}" 2>/dev/null || true
}

# Starts a private Xvfb on a free display number and exports DISPLAY. It runs in a session of
# its own: a terminal's Ctrl+C, which reaches the caller's whole process group, would end it
# under the programs still using it; the caller ends it (wine_stop).
# No command substitution from the call to the display's start: Debian 12's bash, taking a Ctrl+C
# while it runs one, at times fails to parse its own interrupt trap ("interrupt trap: line 2:
# unexpected EOF while looking for matching `)'") and ends with status 2 instead of as
# interrupted (seen once in about a hundred runs cut as the display starts).
wine_start_display() {
  local display_file="${TMPDIR:-/tmp}/wine-display.$BASHPID.$SRANDOM" display
  # Named for wine_stop, which removes it when the start is cut short (Ctrl+C).
  WINE_DISPLAY_FILE="$display_file"
  # Made anew, never through a file or a link that is there already.
  (set -C && : >"$display_file") || return 1
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 8>&- &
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
  read -r display <"$display_file"
  export DISPLAY=":$display"
  rm -f "$display_file"
}

# Joins COM1 and COM2 of the prefix with a socat pseudo-terminal pair, for tests of the serial
# path: a program opens COM1, the test plays the device on COM2.
wine_join_com1_and_com2() {
  WINE_PTY_DIR="$(mktemp -d)"
  socat pty,raw,echo=0,link="$WINE_PTY_DIR/com1" pty,raw,echo=0,link="$WINE_PTY_DIR/com2" \
    </dev/null >"$WINE_PTY_DIR/socat.log" 2>&1 8>&- &
  WINE_SOCAT_PID=$!
  local tries=0
  until [ -e "$WINE_PTY_DIR/com1" ] && [ -e "$WINE_PTY_DIR/com2" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$WINE_SOCAT_PID" 2>/dev/null; then
      echo "wine-env: socat made no pseudo-terminals" >&2
      return 1
    fi
    sleep 0.05
  done
  # Wine maps COM ports from this key when it starts, replacing hand-made dosdevices links.
  local port
  for port in com1 com2; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "${port^^}" /t REG_SZ /d "$WINE_PTY_DIR/$port" \
      /f >/dev/null 2>&1 8>&-
  done
  wineserver -w
}

# Debian's Wine server keeps a folder in $TMPDIR, named in the prefix's file "wineserver", and
# leaves it there when it ends: once the prefix's server has ended, the folder is removed.
wine_remove_server_folder() {
  local folder
  folder="$(cat "$WINEPREFIX/wineserver" 2>/dev/null)" || return 0
  [[ "$folder" == wine-?????? ]] || return 0
  wineserver -w >/dev/null 2>&1 || true
  rm -rf "${TMPDIR:-/tmp}/$folder"
}

# Ends Wine's processes in the prefix, the private display and the pseudo-terminal pair.
wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  wine_remove_server_folder
  local pid
  for pid in "${WINE_XVFB_PID:-}" "${WINE_SOCAT_PID:-}"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  if [ -n "${WINE_PTY_DIR:-}" ]; then
    rm -rf "$WINE_PTY_DIR"
  fi
  if [ -n "${WINE_DISPLAY_FILE:-}" ]; then
    rm -f "$WINE_DISPLAY_FILE"
  fi
}
