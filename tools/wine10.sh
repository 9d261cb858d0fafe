#!/usr/bin/env bash
# The second Wine the Windows tests run under: Wine 10 of Debian 13, in a Debian 13 root that is
# made once and kept outside the checkout, shared by every clone on the machine.
#
#   tools/wine10.sh make          makes the root unless it is there whole (about a minute)
#   tools/wine10.sh run CMD...    runs CMD inside the root, in the current folder
#   tools/wine10.sh where         prints the root's folder
#
# The root is $WINE10_ROOT, or /var/cache/camera-demos/debian13-wine10. It comes from Debian's
# registry through debootstrap's default mirror. Making it, and entering it (a mount namespace
# and chroot), needs root: as another user the script asks sudo.
#
# Inside, the checkout, /tmp (so that the displays of both Wines take distinct numbers), /dev,
# /proc and /sys are the machine's own, and so are the users and groups; the command runs as
# the caller, with the caller's environment.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
checkout="$(cd "$here/.." && pwd)"
root="${WINE10_ROOT:-/var/cache/camera-demos/debian13-wine10}"
lock="$root.lock"

# What the root holds; a root made from another list is made again.
packages=(
  wine wine32:i386 wine64 xvfb socat fonts-wqy-microhei fonts-dejavu-core locales
)
recipe="debian13 trixie minbase; ${packages[*]}; ja_JP.UTF-8"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

root_is_whole() {
  [ "$(cat "$root/.made-for-camera-demos" 2>/dev/null)" = "$recipe" ] &&
    [ -x "$root/usr/lib/wine/wine" ] && [ -x "$root/usr/lib/wine/wine64" ] &&
    [ -x "$root/usr/bin/Xvfb" ] && [ -x "$root/usr/bin/socat" ]
}

# Opens the lock's file on descriptor 7; any user of the machine may take it.
open_lock() {
  if [ ! -w "$lock" ]; then
    as_root mkdir -p "$(dirname "$root")"
    as_root touch "$lock"
    as_root chmod a+rw "$lock"
  fi
  exec 7>>"$lock"
}

# The root is made beside its place and moved there whole, under the lock: a run that was cut
# leaves only the folder being made, which the next one removes; a second run that starts
# meanwhile waits, then finds the root made.
make_root() {
  open_lock
  flock -s 7
  root_is_whole && return 0
  flock -u 7
  flock 7
  root_is_whole && return 0
  local start="${EPOCHREALTIME/./}" making="$root.making" log free_mb
  # The root takes 2.2 GB, and its packages' downloads more until they are cleaned away.
  free_mb="$(df -Pm "$(dirname "$root")" | awk 'NR == 2 { print $4 }')"
  if [ "$free_mb" -lt 3000 ]; then
    echo "wine10: $(dirname "$root") has $free_mb MB free; making the root needs about 3000 MB." \
      "Make room there, or name another place with WINE10_ROOT." >&2
    return 1
  fi
  log="$(mktemp)"
  echo "wine10: making the Debian 13 root with Wine 10 in $root (once; about a minute)" >&2
  as_root rm -rf "$making"
  if ! as_root "$0" make-as-root "$making" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "wine10: making the root failed (see above)" >&2
    return 1
  fi
  rm -f "$log"
  as_root rm -rf "$root"
  as_root mv "$making" "$root"
  local took=$((${EPOCHREALTIME/./} - start))
  printf 'wine10: the root took %d.%d s to make\n' "$((took / 1000000))" \
    "$((took % 1000000 / 100000))" >&2
}

run_in_root() {
  open_lock
  # Held shared for the command's life: the root is not made again under it.
  flock -s 7
  root_is_whole || {
    echo "wine10: no whole root at $root: make it with 'tools/wine10.sh make'" >&2
    exit 1
  }
  local enter=(unshare)
  # sudo would reset the environment that the command is given.
  [ "$(id -u)" -eq 0 ] || enter=(sudo --preserve-env unshare)
  "${enter[@]}" --mount --propagation private -- "$0" enter-as-root "$(id -u):$(id -g)" "$PWD" \
    "$PATH" "$@" 7>&-
}

# The steps that need root, run by the script as root.
# make-as-root FOLDER: debootstraps FOLDER and installs the packages into it.
make_as_root() {
  local making="$1"
  debootstrap --variant=minbase trixie "$making"
  cp /etc/resolv.conf "$making/etc/resolv.conf"
  # In a mount namespace of its own, so that nothing stays mounted when it ends.
  unshare --mount --propagation private -- "$0" install-as-root "$making"
  printf '%s' "$recipe" >"$making/.made-for-camera-demos"
}

install_as_root() {
  local making="$1"
  mount -t proc proc "$making/proc"
  mount --rbind /dev "$making/dev"
  chroot "$making" dpkg --add-architecture i386
  chroot "$making" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive chroot "$making" \
    apt-get install -y -qq --no-install-recommends "${packages[@]}"
  chroot "$making" localedef -i ja_JP -c -f UTF-8 ja_JP.UTF-8
  chroot "$making" apt-get clean
}

# enter-as-root USER:GROUP FOLDER PATH CMD...: inside a new mount namespace, mounts the machine's
# folders into the root and runs CMD there as USER in FOLDER.
enter_as_root() {
  local user="$1" folder="$2" path="$3"
  shift 3
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount --rbind /tmp "$root/tmp"
  local file
  for file in /etc/passwd /etc/group; do
    mount --bind "$file" "$root$file"
  done
  mkdir -p "$root$checkout"
  mount --rbind "$checkout" "$root$checkout"
  # Without TMPDIR: with it set, Debian 13's Wine 10 aborts at times as it starts ("free():
  # invalid pointer", in 2 of 4 wineboots tried). Its servers keep their folders in /tmp then.
  exec chroot --userspec="$user" "$root" /usr/bin/env -u TMPDIR -C "$folder" PATH="$path" "$@"
}

case "${1:-}" in
  make-as-root) make_as_root "$2" ;;
  install-as-root) install_as_root "$2" ;;
  enter-as-root)
    shift
    enter_as_root "$@"
    ;;
  make) make_root ;;
  run)
    shift
    [ $# -ge 1 ] || {
      echo "usage: tools/wine10.sh run CMD..." >&2
      exit 2
    }
    run_in_root "$@"
    ;;
  where) echo "$root" ;;
  *)
    sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
