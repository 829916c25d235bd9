#!/usr/bin/env bash
# Measures a packaged movie's start-up and teardown against the stand-in
# projector alone, under Wine on this build tree's display. Run `make build`
# first. TUMBLET_BENCH_ROUNDS sets the number of rounds (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
out="$TUMBLET_WIN_OUT"
[ -f "$out/tumblet_e2e_tests.exe" ] || { echo "bench-session: $out/tumblet_e2e_tests.exe is missing; run make build first" >&2; exit 1; }
scripts/wine-session.sh start
trap 'scripts/wine-session.sh stop' EXIT
source scripts/wine-env.sh
export TUMBLET_OUT="Z:${out//\//\\}"
"$WINE_LOADER" "$out/tumblet_e2e_tests.exe" --gtest_also_run_disabled_tests \
  --gtest_filter='SessionBenchmark.*' 2>&1 | grep -v '^\[ *\(RUN\|OK\) '
