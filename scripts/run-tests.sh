#!/usr/bin/env bash
# Runs the whole test suite: the native tests and, through Wine on a private
# display, the Windows test programs. Ends with CTest's summary.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/wine-session.sh start
source scripts/wine-env.sh
# A temp volume of a few MB for the tests of a disk too small for a movie:
# a tmpfs, where this user may mount one (as root, also in a container of
# its own); the tests that need it are skipped otherwise.
small="$TUMBLET_BUILD/small-volume"
mkdir -p "$small"
mounted=""
if ! mountpoint -q "$small" && mount -t tmpfs -o size=8m tmpfs "$small" 2>/dev/null; then mounted=yes; fi
if mountpoint -q "$small"; then
  export TUMBLET_SMALL_VOLUME="Z:${small//\//\\}"
else
  echo "run-tests: no small volume could be mounted at $small; its tests are skipped" >&2
fi
trap 'scripts/wine-session.sh stop; [ -n "$mounted" ] && umount -l "$small"' EXIT
ctest --test-dir "$TUMBLET_BUILD/native" --output-on-failure --timeout 600 "$@"
