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
# XYL_JOBS (default 6) caps the chroot's parallel jobs; DEBIAN_MIRROR overrides deb.debian.org. The making
# and the mounting of the system are scripts/debian_chroot.sh's.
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
# shellcheck source=scripts/debian_chroot.sh
source "$repo/scripts/debian_chroot.sh"
debian_chroot_init check_bare_debian "$dir" || exit 2
dir=$debian_chroot_dir
root=$debian_chroot_root
marker=$root/.xyl-bare-debian  # written once the system is whole: marks a folder this script made
jobs=${XYL_JOBS:-6}
made_root=false

if [[ -e "$root" || -L "$root" ]]; then
  if [[ ! -f "$marker" || -L "$root" ]]; then
    echo "check_bare_debian: $root exists and was not made by this script; choose another --dir" >&2
    exit 2
  fi
  reuse=true
else
  reuse=false
fi

cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  if ! debian_chroot_release; then
    echo "check_bare_debian: $root left in place" >&2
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
  debian_chroot_make "$dir/debootstrap.log" || exit 1
  : >"$marker"
fi
# The mirror's name is looked up from inside too (apt-get of scripts/install-deps.sh).
debian_chroot_copy_resolv || exit 1

# A clean clone of the commit, not of the work tree: what CI gets. A kept system's clone moves to
# the commit instead, so its build folders build only what changed.
commit=$(git rev-parse HEAD)
if [[ "$reuse" == true ]] && debian_chroot_inside "$root/src/.git"; then
  git -C "$root/src" fetch --quiet --no-tags -- "$repo" "$commit"
  git -C "$root/src" checkout --quiet --force --detach "$commit"
  git -C "$root/src" clean --quiet -fd --exclude=/build/
else
  [[ ! -e "$root/src" && ! -L "$root/src" ]] || { echo "check_bare_debian: $root/src is in the way" >&2; exit 1; }
  git clone --quiet --no-local --no-checkout -- "$repo" "$root/src"
  git -C "$root/src" checkout --quiet --detach "$commit"
fi
echo "check_bare_debian: commit $(git -C "$root/src" log --oneline -1)"

debian_chroot_mount_system || exit 1
# The chroot's user and its compiler cache folder (ccache's default below its home).
chroot_home=/root
chroot_cache=$root$chroot_home/.cache/ccache
if [[ "$host_ccache" == true ]]; then
  cache=$(ccache -k cache_dir 2>/dev/null || echo "$HOME/.cache/ccache")
  mkdir -p "$cache" "$chroot_cache"
  debian_chroot_mount "$chroot_cache" --bind "$cache" || exit 1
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
