# shellcheck shell=bash
# Making, entering and leaving a minbase Debian 12 (bookworm) made by debootstrap: sourced by the
# scripts that run something on a bare Debian (scripts/check_bare_debian.sh, the stand-alone show
# test). Needs root, debootstrap and the Debian mirror (DEBIAN_MIRROR, default deb.debian.org).
#
#   debian_chroot_init NAME DIR   the system is DIR/root; NAME heads every message; takes DIR/lock
#                                 (WAIT seconds, 0: at once; a second run on the same folder
#                                 would unmount and end what the first is running)
#   debian_chroot_make LOG [PKG...]  debootstrap --variant=minbase, with PKG and what they
#                                 depend on (not what they recommend); its log in LOG
#   debian_chroot_mount_system    /proc, /dev, /dev/pts, /dev/shm, /run (and the root on itself)
#   debian_chroot_mount TARGET ARGS...  one more mount, kept in the list that is undone
#   debian_chroot_release         ends the processes whose root is the system, undoes every
#                                 mount; fails (and says what) when something stays mounted
# Nothing is removed through a mount: a mount point must be a plain folder of the system (no link
# on its way), and whoever removes the system does so only after debian_chroot_release succeeded,
# with rm --one-file-system.

debian_chroot_mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
debian_chroot_mounted=()  # what this run mounted, in order; undone in reverse

debian_chroot_init() {  # debian_chroot_init NAME DIR [WAIT]
  debian_chroot_name=$1
  mkdir -p "$2"
  debian_chroot_dir=$(realpath -e -- "$2")
  debian_chroot_root=$debian_chroot_dir/root
  [[ $(id -u) -eq 0 ]] || { echo "$debian_chroot_name: must run as root (debootstrap, mount, chroot)" >&2; return 2; }
  command -v debootstrap >/dev/null ||
    { echo "$debian_chroot_name: needs debootstrap (apt-get install debootstrap)" >&2; return 2; }
  exec 9>"$debian_chroot_dir/lock"
  local wait=${3:-0}
  if ((wait > 0)); then
    flock -w "$wait" 9 || { echo "$debian_chroot_name: $debian_chroot_dir stayed in use for $wait s" >&2; return 2; }
  else
    flock -n 9 || { echo "$debian_chroot_name: another run uses $debian_chroot_dir" >&2; return 2; }
  fi
}

# A mount point must be a real folder inside the system: a link there (left by anything that ran
# inside) would carry the mount, or its unmounting, to the host's own folders.
debian_chroot_inside() {  # debian_chroot_inside PATH: PATH is a folder of the system itself, reached without a link
  local path=$1 root=$debian_chroot_root part rel name
  [[ -d "$root" && ! -L "$root" ]] || return 1
  [[ "$path" != "$root" ]] || return 0
  rel=${path#"$root"/}
  part=$root
  local IFS=/
  for name in $rel; do
    part=$part/$name
    [[ -d "$part" && ! -L "$part" ]] || return 1
  done
}

debian_chroot_mount() {  # debian_chroot_mount TARGET MOUNT-ARGS...
  local target=$1
  shift
  debian_chroot_inside "$target" ||
    { echo "$debian_chroot_name: $target is not a plain folder of the system" >&2; return 1; }
  mount "$@" "$target" || return 1
  debian_chroot_mounted+=("$target")
}

# Everything under the system that is mounted, deepest first (from the kernel's own table).
debian_chroot_mounts_below() {
  awk -v r="$debian_chroot_root" '$5 == r || index($5, r "/") == 1 {print $5}' /proc/self/mountinfo | sort -r
}

debian_chroot_make() {  # debian_chroot_make LOG [PACKAGE...]
  local log=$1 include
  shift
  include=$(IFS=,; echo "$*")
  echo "$debian_chroot_name: debootstrap --variant=minbase bookworm into $debian_chroot_root${include:+ with $include}"
  if ! debootstrap --variant=minbase ${include:+--include="$include"} bookworm "$debian_chroot_root" \
         "$debian_chroot_mirror" >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "$debian_chroot_name: debootstrap from $debian_chroot_mirror failed (no network, or the mirror is" \
         "unreachable?); its log: $log" >&2
    return 1
  fi
}

# The system's root a mount of its own, as on a real system: its processes then find "/" in the
# mount table, and the tests that make a private mount namespace (unshare --mount, mount
# propagation) can, which they cannot on a folder that is no mount point.
debian_chroot_mount_system() {
  local root=$debian_chroot_root
  debian_chroot_mount "$root" --bind "$root" &&
    debian_chroot_mount "$root/proc" -t proc proc &&
    debian_chroot_mount "$root/dev" --bind /dev &&
    debian_chroot_mount "$root/dev/pts" --bind /dev/pts &&
    debian_chroot_mount "$root/dev/shm" -t tmpfs -o mode=1777 tmpfs &&
    debian_chroot_mount "$root/run" -t tmpfs -o mode=755 tmpfs
}

debian_chroot_release() {
  local root=$debian_chroot_root pid target i
  [[ -n "${root:-}" ]] || return 0
  # Processes a run left inside (an X server, a daemon) hold the mounts: only those whose root
  # is the system, each by its number.
  local killed=false
  for pid in /proc/[0-9]*; do
    pid=${pid#/proc/}
    if [[ "$(readlink "/proc/$pid/root" 2>/dev/null)" == "$root" ]]; then
      kill -KILL "$pid" 2>/dev/null && killed=true
    fi
  done
  [[ "$killed" == false ]] || sleep 1
  for ((i = ${#debian_chroot_mounted[@]} - 1; i >= 0; i--)); do
    target=${debian_chroot_mounted[i]}
    if debian_chroot_inside "$target"; then
      umount "$target" 2>/dev/null || umount --lazy "$target" || true
    else
      echo "$debian_chroot_name: $target became a link; unmounted by the kernel's path only" >&2
    fi
  done
  debian_chroot_mounted=()
  # What is still mounted below (a mount made inside, or one that failed above) is detached
  # before anything is removed; rm then never reaches a host folder.
  while read -r target; do
    if [[ -n "$target" ]]; then umount --lazy "$target" 2>/dev/null || true; fi
  done < <(debian_chroot_mounts_below)
  if [[ -n "$(debian_chroot_mounts_below)" ]]; then
    echo "$debian_chroot_name: still mounted below $root: $(debian_chroot_mounts_below | paste -sd' ')" >&2
    return 1
  fi
}

# The host's name service for the mirror's name, looked up from inside (apt-get).
debian_chroot_copy_resolv() {
  debian_chroot_inside "$debian_chroot_root/etc" ||
    { echo "$debian_chroot_name: $debian_chroot_root/etc is not a plain folder" >&2; return 1; }
  rm -f -- "$debian_chroot_root/etc/resolv.conf"  # a link there would carry the copy elsewhere
  cp -L /etc/resolv.conf "$debian_chroot_root/etc/resolv.conf"
}
