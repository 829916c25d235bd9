#!/usr/bin/env bash
# A Debian 13 root with its newer Wine (with its 32-bit part), Wine's own
# fonts, a virtual display and the screenshot tools, for what the pictures
# must show as users see it on Windows: Debian 12's Wine does not draw a
# child window whose top-level window belongs to another process (the
# projector's picture inside the engine window), Debian 13's does. The demo
# and the pictures of the guide run there; the build tree's x86_64 programs
# are the same sources as the shipped 32-bit build. On a host that runs
# 32-bit code, the guest stage runs the shipped build's tests there too.
#
# The root is made once from Debian's packages (debootstrap, about 3
# minutes) and kept outside the build tree, keyed by its recipe, as the
# guest image is.
#   wine-root.sh run COMMAND...   runs COMMAND in the root, with the source
#                                 and build trees at their own paths
#   wine-root.sh path             makes the root if needed and prints where
#   TUMBLET_WINE_ROOT_CACHE       where roots are kept
#                                 (default ~/.cache/tumblet-wine-root)
# Needs root (debootstrap, chroot and namespaces).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/.." && pwd)"
mirror="${TUMBLET_GUEST_MIRROR:-http://deb.debian.org/debian}"
security_mirror="${TUMBLET_GUEST_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"
cache="${TUMBLET_WINE_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tumblet-wine-root}"
suite=trixie
# What the root holds besides Debian's minimal base. Raise the recipe
# version whenever this script changes what it builds.
# wine32 (i386) is Wine's 32-bit part: with it, on a host that runs 32-bit
# code, the shipped 32-bit build's tests run here too (the guest stage's
# job, scripts/guest/job-tests.sh, with the Japanese locale and psmisc).
packages=(wine wine64 wine32:i386 libwine:i386 fonts-wine xvfb xauth x11-utils libxtst6 imagemagick python3 procps
  psmisc locales)
recipe_version=2
recipe="$(printf '%s\n' "$recipe_version" "$suite" "${packages[@]}" | sha256sum | cut -c1-16)"
root="$cache/$recipe"

log() { echo "wine-root: $*" >&2; }
fail() { log "$*"; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "needs root (debootstrap, chroot and namespaces)"
  exec sudo --preserve-env=TUMBLET_BUILD,TUMBLET_WINE_ROOT_CACHE,TUMBLET_GUEST_MIRROR,TUMBLET_GUEST_SECURITY_MIRROR "$0" "$@"
fi

make_root() {
  [ -f "$root.ready" ] && return 0
  local need=() p
  for p in debootstrap util-linux; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
  done
  if [ ${#need[@]} -gt 0 ]; then
    log "installing ${need[*]}"
    apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  fi
  mkdir -p "$cache"
  exec 9>"$cache/build.lock"
  flock 9
  [ -f "$root.ready" ] && return 0
  local started work
  started=$(date +%s)
  work="$root.partial"
  rm -rf --one-file-system "$work"
  mkdir -p "$work"
  log "debootstrap (Debian 13, amd64) into $work"
  # The root is made in a mount namespace of its own: its mounts vanish with
  # it whatever happens to this script.
  if ! unshare --mount --propagation unchanged -- /bin/bash -c '
      set -e
      # Where "/" is no mount point (inside a chroot) its propagation cannot
      # change; such a root is private already.
      mount --make-rprivate / 2>/dev/null || true
      work="$1" suite="$2" mirror="$3" security="$4"; shift 4
      debootstrap --variant=minbase --arch=amd64 "$suite" "$work" "$mirror" >"$work.debootstrap.log" 2>&1 \
        || { tail -20 "$work.debootstrap.log"; exit 1; }
      mount -t proc proc "$work/proc"
      mount -t sysfs sys "$work/sys"
      mount --rbind /dev "$work/dev"
      cp /etc/resolv.conf "$work/etc/resolv.conf"
      printf "#!/bin/sh\nexit 101\n" > "$work/usr/sbin/policy-rc.d"
      chmod +x "$work/usr/sbin/policy-rc.d"
      rm -f "$work/etc/apt/sources.list.d/"*
      printf "deb %s %s main\ndeb %s %s-updates main\ndeb %s %s-security main\n" \
        "$mirror" "$suite" "$mirror" "$suite" "$security" "$suite" > "$work/etc/apt/sources.list"
      chroot "$work" /bin/sh -c "dpkg --add-architecture i386 && apt-get update -qq" >"$work.apt.log" 2>&1 \
        || { tail -20 "$work.apt.log"; exit 1; }
      chroot "$work" /usr/bin/env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "$@" >>"$work.apt.log" 2>&1 \
        || { tail -20 "$work.apt.log"; exit 1; }
      chroot "$work" apt-get clean
      chroot "$work" localedef -i ja_JP -c -f UTF-8 ja_JP.UTF-8 >>"$work.apt.log" 2>&1 \
        || { tail -20 "$work.apt.log"; exit 1; }
      rm -f "$work/usr/sbin/policy-rc.d"
      rm -rf "$work/var/lib/apt/lists/"* "$work/usr/share/doc" "$work/usr/share/man"
    ' wine-root "$work" "$suite" "$mirror" "$security_mirror" "${packages[@]}" >&2; then
    rm -rf --one-file-system "$work"
    rm -f "$work.debootstrap.log" "$work.apt.log"
    fail "the root could not be made"
  fi
  rm -f "$work.debootstrap.log" "$work.apt.log"
  # A null sound device gives Wine a wave-out device and mixers.
  printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' > "$work/root/.asoundrc"
  rm -rf --one-file-system "$root"
  mv "$work" "$root"
  touch "$root.ready"
  # Roots of other recipes are not needed any more.
  local old
  for old in "$cache"/*; do
    case "$old" in "$root"|"$root.ready"|"$cache/build.lock") ;; *) rm -rf --one-file-system "$old" ;; esac
  done
  log "made the root in $(( $(date +%s) - started )) s"
}

case "${1:-}" in
  path)
    make_root
    echo "$root"
    ;;
  run)
    shift
    [ $# -gt 0 ] || fail "usage: $0 run COMMAND..."
    make_root
    build="${TUMBLET_BUILD:-$repo/build}"
    mkdir -p "$build"
    build="$(cd "$build" && pwd)"
    # The prefix and display state of the demo and the pictures belong to
    # the root that made them: a prefix of another root's Wine (one without
    # its 32-bit part, say) does not load this one's programs.
    for old in "$build"/newer-wine "$build"/newer-wine-*; do
      if [ -e "$old" ] && [ "$old" != "$build/newer-wine-$recipe" ]; then rm -rf --one-file-system "$old"; fi
    done
    # The run has its own mount and process namespaces: every process it
    # starts (Wine's server, the display) ends with it.
    exec unshare --mount --pid --fork --kill-child --propagation unchanged -- /bin/bash -c '
      set -e
      mount --make-rprivate / 2>/dev/null || true
      root="$1" repo="$2" build="$3"; shift 3
      mount -t proc proc "$root/proc"
      mount -t sysfs sys "$root/sys"
      mount --rbind /dev "$root/dev"
      mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
      mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
      for dir in "$repo" "$build"; do
        mkdir -p "$root$dir"
        mount --rbind "$dir" "$root$dir"
      done
      exec chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        TUMBLET_BUILD="$build" TUMBLET_WINE_STATE="$build/newer-wine-$recipe" TUMBLET_IN_WINE_ROOT=1 \
        /bin/bash -c "cd \"\$0\" && exec \"\$@\"" "$repo" "$@"
    ' wine-root "$root" "$repo" "$build" "$@"
    ;;
  *)
    echo "usage: $0 run COMMAND... | path" >&2
    exit 2
    ;;
esac
