#!/usr/bin/env bash
# Builds the guest machine that runs the 32-bit Windows programs on hosts
# whose kernel cannot execute 32-bit code: Debian (amd64, with its own
# kernel, which can), its Wine with wine32 and Wine's own fonts, Xvfb, and a
# 64-bit Wine prefix made ready once at build time. Everything comes from
# Debian's packages. TUMBLET_GUEST_SUITE chooses the release: bookworm
# (Debian 12, Wine 8, the default) or trixie (Debian 13, Wine 10).
#
# The image lives outside the build tree, in a cache keyed by a hash of its
# recipe (the package list, the guest's init and prefix script, and the
# recipe version below, to be raised whenever this script changes what it
# builds), so a machine that has built it once does not build it again.
#   image.sh PATH-FILE   writes the image folder into PATH-FILE, and only
#                        there: every tool's chatter goes to standard error
#   TUMBLET_GUEST_CACHE  where images are kept (default ~/.cache/tumblet-guest)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PATH-FILE" >&2; exit 2; }
path_file="$1"
rm -f "$path_file"
# Nothing this script or the tools it runs print may be taken for the
# image's path: standard output goes to standard error from here on.
exec 1>&2
here="$(cd "$(dirname "$0")" && pwd)"
mirror="${TUMBLET_GUEST_MIRROR:-http://deb.debian.org/debian}"
security_mirror="${TUMBLET_GUEST_SECURITY_MIRROR:-http://deb.debian.org/debian-security}"
cache="${TUMBLET_GUEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tumblet-guest}"
recipe_version=3
suite="${TUMBLET_GUEST_SUITE:-bookworm}"
recipe="$( (echo "$recipe_version"; echo "$suite"; cat "$here/packages.txt" "$here/init" "$here/prepare-prefix.sh") | sha256sum | cut -c1-16)"
image="$cache/$recipe"

log() { echo "guest-image: $*" >&2; }
# The caller reads the path from the file, written whole or not at all.
deliver() {
  printf '%s\n' "$1" > "$path_file.tmp"
  mv -f "$path_file.tmp" "$path_file"
  exit 0
}

if [ -f "$image/ready" ]; then
  deliver "$image"
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
need=()
for p in qemu-system-x86 debootstrap e2fsprogs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  log "installing ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

mkdir -p "$cache"
exec 9>"$cache/build.lock"
flock 9
if [ -f "$image/ready" ]; then
  deliver "$image"
fi
started=$(date +%s)
work="$cache/$recipe.partial"
root="$work/root"
$SUDO rm -rf "$work"
mkdir -p "$work"

log "debootstrap ($suite, amd64) into $root"
$SUDO debootstrap --variant=minbase --arch=amd64 "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 \
  || { tail -20 "$work/debootstrap.log" >&2; exit 1; }

mounted=()
cleanup() {
  local m
  for ((i=${#mounted[@]}-1; i>=0; i--)); do $SUDO umount -l "${mounted[$i]}" 2>/dev/null || true; done
}
trap cleanup EXIT
for m in proc sys dev/pts; do
  case $m in
    proc) $SUDO mount -t proc proc "$root/proc" ;;
    sys) $SUDO mount -t sysfs sys "$root/sys" ;;
    dev/pts) $SUDO mount -t devpts devpts "$root/dev/pts" ;;
  esac
  mounted+=("$root/$m")
done
$SUDO cp /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$root/usr/sbin/policy-rc.d" >/dev/null
$SUDO chmod +x "$root/usr/sbin/policy-rc.d"
$SUDO rm -f "$root/etc/apt/sources.list.d/"*
$SUDO tee "$root/etc/apt/sources.list" >/dev/null <<SOURCES
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security_mirror $suite-security main
SOURCES

mapfile -t packages < <(grep -v '^#' "$here/packages.txt" | grep -v '^$')
log "installing ${#packages[@]} packages in the guest's root"
$SUDO chroot "$root" /bin/sh -c "dpkg --add-architecture i386 && apt-get update -qq" >"$work/apt.log" 2>&1 \
  || { tail -20 "$work/apt.log" >&2; exit 1; }
$SUDO chroot "$root" /usr/bin/env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${packages[@]}" >>"$work/apt.log" 2>&1 \
  || { tail -20 "$work/apt.log" >&2; exit 1; }
$SUDO chroot "$root" apt-get clean
# The Japanese locale, for the tests that run Wine with a double-byte code page.
$SUDO chroot "$root" localedef -i ja_JP -c -f UTF-8 ja_JP.UTF-8 >>"$work/apt.log" 2>&1 \
  || { tail -20 "$work/apt.log" >&2; exit 1; }
cleanup
mounted=()
$SUDO rm -f "$root/usr/sbin/policy-rc.d"
$SUDO rm -rf "$root/var/lib/apt/lists/"* "$root/usr/share/doc" "$root/usr/share/man" "$root/usr/share/locale"

$SUDO install -m 0755 "$here/init" "$root/sbin/tumblet-init"
$SUDO install -m 0755 "$here/prepare-prefix.sh" "$root/sbin/tumblet-prepare-prefix"
echo "guest" | $SUDO tee "$root/etc/hostname" >/dev/null
# The null sound device gives Wine a wave-out device and mixers.
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' | $SUDO tee "$root/root/.asoundrc" >/dev/null

$SUDO cp "$root"/boot/vmlinuz-* "$work/vmlinuz"
$SUDO cp "$root"/boot/initrd.img-* "$work/initrd.img"
$SUDO chmod a+r "$work/vmlinuz" "$work/initrd.img"

log "making the disk"
size_mb=$(( $($SUDO du -sm "$root" | cut -f1) + 3072 ))
$SUDO mke2fs -q -t ext4 -L tumblet-guest -d "$root" -F "$work/root.img" "${size_mb}M"
$SUDO rm -rf "$root"

# One boot that writes to the disk: the 64-bit Wine prefix (the users'
# platform, 32-bit programs running through WoW64) is made here once, so
# that no test run pays for its wineboot.
log "making the Wine prefix inside the guest"
setpriv --pdeathsig TERM -- timeout 1800 setpriv --pdeathsig KILL -- qemu-system-x86_64 -machine pc -accel tcg,thread=multi -cpu qemu64 -m 3072 -smp 1 \
  -kernel "$work/vmlinuz" -initrd "$work/initrd.img" \
  -append "root=/dev/vda rw console=ttyS0 init=/sbin/tumblet-init quiet panic=1 tsc=reliable ia32_emulation=1 tumblet.job=/sbin/tumblet-prepare-prefix" \
  -drive "file=$work/root.img,if=virtio,format=raw,cache=unsafe" \
  -display none -serial "file:$work/prepare.log" -monitor none -nic none -no-reboot
if ! grep -q "prefix ready" "$work/prepare.log"; then
  log "the prefix was not made:"
  tail -30 "$work/prepare.log" >&2
  exit 1
fi
# The guest powers off without unmounting its root: settle the journal, so
# that every later boot starts from a clean file system.
e2fsck -fy "$work/root.img" >/dev/null 2>&1 || true
rm -f "$work/debootstrap.log"
touch "$work/ready"
$SUDO rm -rf "$image"
mv "$work" "$image"
# Older images (other recipes) are not needed any more.
for old in "$cache"/*/; do
  [ "${old%/}" = "$image" ] || $SUDO rm -rf "${old%/}"
done
log "built $image in $(( $(date +%s) - started )) s"
deliver "$image"
