#!/usr/bin/env bash
# Runs a command of the project (by default the README's `make test`) the way
# a new machine would: in a pristine Debian 12 root made from Debian's
# packages, holding only what a new machine of this kind has (compilers,
# cmake, git, python3), with a fresh clone of one commit and an empty home,
# so no guest image, no build tree and nothing the project installs is there
# before the run. A missing install step, a stale cache or a path that exists
# only on the developer's machine then fails here.
#
# The root runs in its own mount and process namespaces: every process it
# starts ends with it, and its mounts vanish with it. Afterwards the root is
# deleted. The only thing kept between runs is the base, as debootstrap's
# archive of Debian packages (no file of the project's).
#
#   scripts/pristine-root.sh [--worktree] [--keep] [-- COMMAND...]
#     --worktree   test the work tree's tracked changes too, not only HEAD
#     --keep       leave the root in place afterwards, for a look inside
#   TUMBLET_PRISTINE_CACHE   where the base archive is kept
#                            (default ~/.cache/tumblet-pristine)
#   TUMBLET_PRISTINE_OUT     where the run's log and the guest's test times
#                            are copied (default build/pristine)
#   TUMBLET_PRISTINE_MIRROR  Debian mirror (default http://deb.debian.org/debian)
#   TUMBLET_PRISTINE_SECURITY_MIRROR  (default http://deb.debian.org/debian-security)
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

worktree=0 keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --worktree) worktree=1 ;;
    --keep) keep=1 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--worktree] [--keep] [-- COMMAND...]" >&2; exit 2 ;;
  esac
  shift
done
[ $# -gt 0 ] || set -- make test

log() { echo "pristine: $*" >&2; }
fail() { log "$*"; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and namespaces)"

mirror="${TUMBLET_PRISTINE_MIRROR:-http://deb.debian.org/debian}"
security_mirror="${TUMBLET_PRISTINE_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"
cache="${TUMBLET_PRISTINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tumblet-pristine}"
out="${TUMBLET_PRISTINE_OUT:-$repo/build/pristine}"
# What a new machine of this kind has before the project installs anything.
base_packages=g++,make,cmake,git,python3,ca-certificates,sudo,procps,less,xz-utils
recipe_version=1
key="$(printf '%s\n' "$recipe_version" "$base_packages" "$mirror" | sha256sum | cut -c1-16)"
archive="$cache/base-$key.tgz"

started=$(date +%s)
elapsed() { echo $(( $(date +%s) - started )); }

need=()
for p in debootstrap util-linux git; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  log "installing ${need[*]} on this machine"
  apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >&2
fi

# The commit to test, taken before anything else can change the tree.
rev="$(git -C "$repo" rev-parse HEAD)"
if [ "$worktree" -eq 1 ]; then
  stash="$(git -C "$repo" stash create)"
  [ -z "$stash" ] || rev="$stash"
fi

mkdir -p "$cache"
if [ ! -f "$archive" ]; then
  log "downloading the base (Debian 12: $base_packages)"
  scratch="$(mktemp -d "${TMPDIR:-/var/tmp}/tumblet-base.XXXXXX")"
  if ! debootstrap --variant=minbase --arch=amd64 --include="$base_packages" \
      --make-tarball="$archive.partial" bookworm "$scratch" "$mirror" >"$cache/debootstrap.log" 2>&1; then
    rm -rf --one-file-system "$scratch" "$archive.partial"
    tail -20 "$cache/debootstrap.log" >&2
    fail "the base could not be downloaded"
  fi
  rm -rf --one-file-system "$scratch"
  mv "$archive.partial" "$archive"
  # Archives of other base recipes are not needed any more.
  for old in "$cache"/base-*.tgz; do [ "$old" = "$archive" ] || rm -f "$old"; done
fi

root="$(mktemp -d "${TMPDIR:-/var/tmp}/tumblet-pristine.XXXXXX")"
run_pid=""
cleanup() {
  local status=$?
  # A stopped run ends its namespace first (the run's first process takes
  # every other one with it, guests' emulators included), then its root
  # goes.
  if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
    kill -KILL "$run_pid" 2>/dev/null || true
    wait "$run_pid" 2>/dev/null || true
  fi
  # The root's mounts live in the run's own namespace and are gone with it;
  # --one-file-system keeps a mount that is somehow left from being emptied.
  if [ "$keep" -eq 1 ]; then
    log "the root is kept in $root"
  else
    rm -rf --one-file-system "$root"
  fi
  exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

log "making the root in $root"
debootstrap --variant=minbase --arch=amd64 --include="$base_packages" \
  --unpack-tarball="$archive" bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 \
  || { tail -20 "$root.debootstrap.log" >&2; rm -f "$root.debootstrap.log"; fail "the root could not be made"; }
rm -f "$root.debootstrap.log"
cat > "$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security_mirror bookworm-security main
SOURCES
cp /etc/resolv.conf "$root/etc/resolv.conf"
# Services that packages would start belong to the machine, not the run.
printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
rm -rf "$root/var/lib/apt/lists/"*

log "cloning $rev"
git -C "$repo" update-ref refs/pristine/run "$rev"
mkdir -p "$root/work"
clone_ok=1
git clone -q --no-local "$repo" "$root/work/tumblet" \
  && git -C "$root/work/tumblet" fetch -q "$repo" refs/pristine/run \
  && git -C "$root/work/tumblet" checkout -q --detach FETCH_HEAD || clone_ok=0
git -C "$repo" update-ref -d refs/pristine/run
[ "$clone_ok" -eq 1 ] || fail "the commit could not be cloned"
log "root ready after $(elapsed) s; running: $*"

# Each line of the run's output with the minutes and seconds since the start.
stamp() {
  local line t
  while IFS= read -r line; do
    t=$(( EPOCHSECONDS - started ))
    printf '[%3d:%02d] %s\n' $(( t / 60 )) $(( t % 60 )) "$line"
  done
}

mkdir -p "$out"
run_log="$out/run.log"
command_text="$*"   # a shell text, as ssh takes it
# The run: private mounts, its own process tree (all of it ends when the
# command does), a new machine's environment and nothing of this shell's.
set +e
# In the background, so that a signal to this script is handled at once
# (bash runs traps only between foreground commands).
unshare --mount --pid --fork --kill-child --propagation private -- /bin/bash -c '
  set -e
  root="$1"; shift
  mount -t proc proc "$root/proc"
  mount -t sysfs sys "$root/sys"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  exec chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb \
    CI="${CI:-}" /bin/bash -c "cd /work/tumblet && $*" </dev/null
' pristine "$root" "$command_text" > >(stamp | tee "$run_log") 2>&1 &
run_pid=$!
wait "$run_pid"
status=$?
run_pid=""
set -e

# What is worth keeping from the run: the guest's test times (the seed of
# the next first run's balance) and the results.
if [ -d "$root/work/tumblet/build/guest-results" ]; then
  rm -rf "$out/guest-results"
  cp -r "$root/work/tumblet/build/guest-results" "$out/guest-results"
fi
if [ -f "$root/root/.cache/tumblet-guest/times.json" ]; then
  cp "$root/root/.cache/tumblet-guest/times.json" "$out/times.json"
fi
# The guest stage's own account (CTest shows a passing test's output only
# in its log): how long the image and each guest took.
if [ -d "$out/guest-results" ]; then
  grep -h "^guest [0-9]*: done\|^guest stage\|guest-run: .*: [0-9]* ran" "$out"/guest-results/guest*.log \
    "$out/guest-results/stage.log" 2>/dev/null | sed 's/^/pristine: /' >&2 || true
fi
log "$command_text ended with status $status after $(elapsed) s in all"
exit "$status"
