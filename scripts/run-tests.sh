#!/usr/bin/env bash
# Runs the whole test suite: the native tests and, through Wine on a private
# display, the Windows test programs. Ends with CTest's summary.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/wine-session.sh start
trap 'scripts/wine-session.sh stop' EXIT
source scripts/wine-env.sh
ctest --test-dir "$TUMBLET_BUILD/native" --output-on-failure --timeout 600 "$@"
