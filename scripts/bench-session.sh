#!/usr/bin/env bash
# Measures a packaged movie's start-up and teardown against the stand-in
# projector alone, and a large movie's first frame against zlib on one
# thread, under Wine on this build tree's display. Run `make build` first.
# TUMBLET_BENCH_ROUNDS sets the number of rounds (default 5),
# TUMBLET_BENCH_MOVIE_MB the large movie's size (default 900); arguments
# choose the cases (gtest names after "SessionBenchmark.", default all).
# `taskset -c 0,1 scripts/bench-session.sh` measures on two cores.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
out="$TUMBLET_WIN_OUT"
[ -f "$out/tumblet_e2e_tests.exe" ] || { echo "bench-session: $out/tumblet_e2e_tests.exe is missing; run make build first" >&2; exit 1; }
filter="SessionBenchmark.*"
if [ $# -gt 0 ]; then filter="$(printf 'SessionBenchmark.DISABLED_%s:' "$@")"; fi
scripts/wine-session.sh start
trap 'scripts/wine-session.sh stop' EXIT
source scripts/wine-env.sh
export TUMBLET_OUT="Z:${out//\//\\}"
set -o pipefail
"$WINE_LOADER" "$out/tumblet_e2e_tests.exe" --gtest_also_run_disabled_tests \
  --gtest_filter="$filter" 2>&1 | grep -v '^\[ *\(RUN\|OK\) '
