#!/bin/bash
# Runs inside the guest machine, or in the newer Wine's root on a host that
# runs 32-bit code itself (scripts/wine-root.sh): one share of the 32-bit
# Windows test programs, in a 64-bit Wine prefix (the users' platform: a
# 32-bit program on 64-bit Windows). Arguments: this share's index, the
# number of shares, the results folder (shared with the host).
#   TUMBLET_JOB_PREFIX   the prefix (default: the guest image's); one that is
#                        not there yet is made first
#   TUMBLET_JOB_SMALL    where the small temp volume is mounted
set -u
shard="$1" shards="$2" results="$3"
here="$(cd "$(dirname "$0")" && pwd)"
source "$results/settings.sh"   # TUMBLET_BUILD, TUMBLET_OUT_DIR, programs, scales
export HOME=/root
started=$(date +%s)
prefix="${TUMBLET_JOB_PREFIX:-/root/prefix64}"
if [ ! -f "$prefix/system.reg" ]; then
  TUMBLET_PREFIX="$prefix" "$here/prepare-prefix.sh"
fi
# No debugger: a program that crashes ends at once instead of waiting in
# the crash dialog.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winedbg.exe=d"
export TUMBLET_BUILD TUMBLET_TIME_SCALE TUMBLET_SOAK_SESSIONS
# Windows has no limit on open handles that tests reach (one holds a
# thousand files open); the Linux default of 1,024 descriptors would be one.
ulimit -n 1048576 2>/dev/null || ulimit -n 65536

# The programs run from the guest's own disk: Wine maps the images it
# loads, and a 9p share does not give a 32-bit image's pages back as the
# loader wrote them (the import table reads as zeros). The built products
# and the 64-bit bystander go along; the sources and fixtures stay shared.
out=/tmp/out
mkdir -p "$out/x86_64"
cp "$TUMBLET_OUT_DIR"/*.exe "$TUMBLET_OUT_DIR"/*.dll "$out/"
cp "$TUMBLET_OUT_DIR/x86_64/bystander.exe" "$out/x86_64/" 2>/dev/null
export TUMBLET_OUT='Z:\tmp\out'

# A temp volume of a few MB for the tests of a disk too small for a movie.
small="${TUMBLET_JOB_SMALL:-/small-volume}"
mkdir -p "$small"
mount -t tmpfs -o size=8m tmpfs "$small" && export TUMBLET_SMALL_VOLUME="Z:${small//\//\\}"

# Only on its socket file: the abstract socket of a display is shared by
# every root of the machine it runs on.
Xvfb :1 -screen 0 1024x768x24 -nolisten tcp -nolisten local >/dev/null 2>&1 &
for _ in $(seq 1 300); do [ -e /tmp/.X11-unix/X1 ] && break; sleep 0.1; done
export DISPLAY=:1

# One wineserver for the whole run; its first program brings the prefix's
# services up, which costs the most, so it runs before any test.
wineserver -p
wine cmd /c exit >/dev/null 2>&1
# The 32-bit side of the prefix loads its own libraries: one 32-bit window
# program brings them into memory before the first test starts a movie.
TUMBLET_PROJECTOR_LIFETIME=500 wine "$out/demo-projector.exe" >/dev/null 2>&1
echo "guest $shard: Wine ready after $(( $(date +%s) - started )) s (time scale $(wine cmd /c echo %TUMBLET_TIME_SCALE% 2>/dev/null | tr -d '\r'))"

for entry in $TUMBLET_GUEST_PROGRAMS; do
  label="${entry%%=*}" program="$out/${entry#*=}"
  filter_name="TUMBLET_GUEST_FILTER_$label"
  python3 "$here/run-gtest.py" --program "$program" --out "$results/$label.$shard.json" \
    --shard "$shard" --shards "$shards" --weights "$results/times.json" \
    --test-timeout "$TUMBLET_GUEST_TEST_TIMEOUT" --filter "${!filter_name:-}" --held-back "$here/held-back.txt"
done
wineserver -k
echo "guest $shard: done in $(( $(date +%s) - started )) s"
touch "$results/guest$shard.done"
