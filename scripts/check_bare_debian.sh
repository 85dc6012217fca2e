#!/usr/bin/env bash
# Builds and tests the current commit on a bare Debian 12: a minbase system made by debootstrap,
# a clean clone of the commit in it (no build/ of this tree, no uncommitted change), and
# ./run.sh && ./test.sh run there as CI runs them (root, CI=true, no standard input) in an empty
# environment: no LANG, no DISPLAY, nothing of the caller's but PATH and HOME. It checks that
# scripts/install-deps.sh installs everything the build and the tests need and that nothing
# leans on the caller's locale or settings. Needs root, debootstrap and the Debian mirror.
#   scripts/check_bare_debian.sh [--dir DIR] [--host-ccache] [--keep] [--command CMD]
#     --dir DIR      where the system is made (DIR/root); default build/bare-debian; DIR/root must not
#                    exist yet, unless a kept run of this script made it (then it is used again)
#     --host-ccache  lets the chroot's builds use and fill this machine's compiler cache (a bind
#                    mount of it); off by default, so a run compiles everything cold
#     --keep         leaves DIR/root in place afterwards (unmounted), for a look inside or a rerun
#                    (a rerun moves its clone to the commit and keeps its build folders)
#     --command CMD  runs CMD (bash, in the clone) instead of ./run.sh && ./test.sh, e.g.
#                    './test.sh asan' or a ctest -R of a few entries in a kept system
# XYL_JOBS (default 6) caps the chroot's parallel jobs; DEBIAN_MIRROR overrides deb.debian.org.
# The log of the run inside is DIR/check.log. Exits with the status of the run inside.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

dir=build/bare-debian
host_ccache=false
keep=false
command='./run.sh && ./test.sh'
while (($#)); do
  case "$1" in
    --dir) (($# >= 2)) || { echo "check_bare_debian: --dir needs a folder" >&2; exit 2; }; dir=$2; shift 2 ;;
    --host-ccache) host_ccache=true; shift ;;
    --keep) keep=true; shift ;;
    --command) (($# >= 2)) || { echo "check_bare_debian: --command needs a command" >&2; exit 2; }; command=$2; shift 2 ;;
    *) echo "usage: scripts/check_bare_debian.sh [--dir DIR] [--host-ccache] [--keep] [--command CMD]" >&2; exit 2 ;;
  esac
done
[[ $(id -u) -eq 0 ]] || { echo "check_bare_debian: must run as root (debootstrap, mount, chroot)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "check_bare_debian: needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }

mkdir -p "$dir"
dir=$(realpath -e -- "$dir")
root=$dir/root
marker=$root/.xyl-bare-debian  # written once the system is whole: marks a folder this script made
jobs=${XYL_JOBS:-6}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
made_root=false
mounted=()  # what this run mounted, in order; unmounted in reverse

# One run per folder: a second would unmount and end what the first is running.
exec 9>"$dir/lock"
flock -n 9 || { echo "check_bare_debian: another run uses $dir" >&2; exit 2; }

if [[ -e "$root" || -L "$root" ]]; then
  if [[ ! -f "$marker" || -L "$root" ]]; then
    echo "check_bare_debian: $root exists and was not made by this script; choose another --dir" >&2
    exit 2
  fi
  reuse=true
else
  reuse=false
fi

# A mount point must be a real folder inside the system: a link there (left by anything that ran
# inside) would carry the mount, or its unmounting, to the host's own folders.
inside() {  # inside PATH: PATH is a folder of the system itself, reached without a link
  local path=$1 part rel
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

mount_in() {  # mount_in TARGET MOUNT-ARGS...
  local target=$1; shift
  inside "$target" || { echo "check_bare_debian: $target is not a plain folder of the system" >&2; exit 1; }
  mount "$@" "$target"
  mounted+=("$target")
}

# Everything under the system that is mounted, deepest first (from the kernel's own table).
mounts_below() { awk -v r="$root" '$5 == r || index($5, r "/") == 1 {print $5}' /proc/self/mountinfo | sort -r; }

cleanup() {
  local rc=$? pid target i
  trap - EXIT INT TERM
  # Processes the run left inside (an X server, a daemon) hold the mounts: only those whose root
  # is the system, each by its number.
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [[ "$(readlink "/proc/$pid/root" 2>/dev/null)" == "$root" ]] && kill -KILL "$pid" 2>/dev/null || true
  done
  sleep 1
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    target=${mounted[i]}
    if inside "$target"; then
      umount "$target" 2>/dev/null || umount --lazy "$target" || true
    else
      echo "check_bare_debian: $target became a link; unmounted by the kernel's path only" >&2
    fi
  done
  # What is still mounted below (a mount made inside, or one that failed above) is detached
  # before anything is removed; rm then never reaches a host folder.
  while read -r target; do
    [[ -n "$target" ]] && umount --lazy "$target" 2>/dev/null || true
  done < <(mounts_below)
  if [[ -n "$(mounts_below)" ]]; then
    echo "check_bare_debian: still mounted below $root, left in place:" $(mounts_below) >&2
  elif [[ "$keep" == false && ("$made_root" == true || "$reuse" == true) ]]; then
    # Made by this run, or kept by an earlier one and used again: it goes unless kept again.
    rm -rf --one-file-system -- "$root"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start=$SECONDS
if [[ "$reuse" == false ]]; then
  made_root=true
  echo "check_bare_debian: debootstrap --variant=minbase bookworm into $root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$dir/debootstrap.log" 2>&1 ||
    { tail -n 20 "$dir/debootstrap.log" >&2; echo "check_bare_debian: debootstrap failed" >&2; exit 1; }
  : >"$marker"
fi
# The mirror's name is looked up from inside too (apt-get of scripts/install-deps.sh).
inside "$root/etc" || { echo "check_bare_debian: $root/etc is not a plain folder" >&2; exit 1; }
rm -f -- "$root/etc/resolv.conf"  # a link there would carry the copy elsewhere
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

# A clean clone of the commit, not of the work tree: what CI gets. A kept system's clone moves to
# the commit instead, so its build folders build only what changed.
commit=$(git rev-parse HEAD)
if [[ "$reuse" == true ]] && inside "$root/src/.git"; then
  git -C "$root/src" fetch --quiet --no-tags -- "$repo" "$commit"
  git -C "$root/src" checkout --quiet --force --detach "$commit"
  git -C "$root/src" clean --quiet -fd --exclude=/build/
else
  [[ ! -e "$root/src" && ! -L "$root/src" ]] || { echo "check_bare_debian: $root/src is in the way" >&2; exit 1; }
  git clone --quiet --no-local --no-checkout -- "$repo" "$root/src"
  git -C "$root/src" checkout --quiet --detach "$commit"
fi
echo "check_bare_debian: commit $(git -C "$root/src" log --oneline -1)"

# The system's root a mount of its own, as on a real system: its processes then find "/" in the
# mount table, and the tests that make a private mount namespace (unshare --mount, mount
# propagation) can, which they cannot on a folder that is no mount point.
mount_in "$root" --bind "$root"
mount_in "$root/proc" -t proc proc
mount_in "$root/dev" --bind /dev
mount_in "$root/dev/pts" --bind /dev/pts
mount_in "$root/dev/shm" -t tmpfs -o mode=1777 tmpfs
mount_in "$root/run" -t tmpfs -o mode=755 tmpfs
# The chroot's user and its compiler cache folder (ccache's default below its home).
chroot_home=/root
chroot_cache=$root$chroot_home/.cache/ccache
if [[ "$host_ccache" == true ]]; then
  cache=$(ccache -k cache_dir 2>/dev/null || echo "$HOME/.cache/ccache")
  mkdir -p "$cache" "$chroot_cache"
  mount_in "$chroot_cache" --bind "$cache"
  echo "check_bare_debian: the chroot uses this machine's compiler cache ($cache)"
fi

echo "check_bare_debian: $command in the chroot (XYL_JOBS=$jobs), log in $dir/check.log"
rc=0
chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME="$chroot_home" \
  CI=true XYL_JOBS="$jobs" XYL_WERROR=ON /bin/bash -c "cd /src && $command" </dev/null \
  >"$dir/check.log" 2>&1 || rc=$?
minutes=$(((SECONDS - start + 30) / 60))
if ((rc == 0)); then
  echo "check_bare_debian: passed in $minutes minutes"
else
  tail -n 60 "$dir/check.log" >&2
  echo "check_bare_debian: failed (exit $rc) after $minutes minutes; the whole log: $dir/check.log" >&2
fi
exit "$rc"
