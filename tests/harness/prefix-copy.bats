#!/usr/bin/env bats
# Each test entry runs in a copy of the build's template prefix whose unchanging files (programs,
# libraries, fonts) are hard links to the template's, to save the disk. Every file that a test
# writes there must still be the copy's own: written through a link, it would change the template
# and, with it, every other entry's copy.

setup() {
  load ../build-prefix
  TEMPLATE="$PROJECT/build/windows/wine/template"
  COPY="$PROJECT/build/windows/wine/prefix-copy.bats"
  wine_make_template "$TEMPLATE"
  rm -rf "$COPY" "$COPY.home"
}

teardown() {
  if [ "${WINEPREFIX:-}" = "$COPY" ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  rm -rf "$COPY" "$COPY.home"
}

# The checksums of a prefix's files of every kind but the unchanging ones, by their paths in it.
own_files_of() {
  local kind filter=()
  for kind in "${WINE_UNCHANGING_KINDS[@]}"; do
    filter+=(! -iname "*.$kind")
  done
  (cd "$1" && find . -type f "${filter[@]}" ! -name wineserver -print0 | sort -z |
    xargs -0 sha1sum)
}

@test "what the tests write in a prefix copy is the copy's own, never the template's" {
  local before
  before="$(own_files_of "$TEMPLATE")"
  wine_copy_prefix_once "$TEMPLATE" "$COPY"

  # The copy shares a file with the template only where that file is of a kind that nothing but
  # an update of Wine writes.
  local shared kind
  shared="$(cd "$COPY" && find . -type f -links +1)"
  [ -n "$shared" ]
  local unchanging
  unchanging="$(IFS='|' && echo "${WINE_UNCHANGING_KINDS[*]}")"
  run grep -viE "\.($unchanging)\$" <<<"$shared"
  echo "shared with the template, of a kind that a test may write: $output"
  [ "$status" -eq 1 ]

  # What the entries write: the registry through Wine, the Windows folder's settings, files in
  # C:\, the font that the East Asian cases put in.
  wine_use_prefix "$COPY"
  DISPLAY= wine reg add 'HKCU\Software\Camera demos copy check' /v Copy /d own /f
  DISPLAY= wine reg add 'HKLM\Software\Camera demos copy check' /v Copy /d own /f
  wineserver -w
  grep -q 'Camera demos copy check' "$COPY/user.reg"
  grep -q 'Camera demos copy check' "$COPY/system.reg"
  printf '[camera demos]\r\n' >>"$COPY/drive_c/windows/win.ini"
  printf 'stand-in' >"$COPY/drive_c/KIV.dll"
  wine_add_east_asian_fonts
  # And any other file of a kind that a test may write.
  own_files_of "$COPY" | cut -c 43- | tr '\n' '\0' |
    (cd "$COPY" && xargs -0 -n 64 sh -c 'for file; do printf x >>"$file"; done' sh)

  [ "$(own_files_of "$TEMPLATE")" = "$before" ]
  if grep -q 'Camera demos copy check' "$TEMPLATE/user.reg" "$TEMPLATE/system.reg"; then false; fi
}
