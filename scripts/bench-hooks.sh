#!/usr/bin/env bash
# Measures what the engine's hooks cost a program that they do not serve:
# bystander.exe times window messages, window creation, focus changes, keys
# and mouse moves with no engine running, while a movie plays and while the
# engine searches for a projector window, all under Wine on this build
# tree's display. Run `make build` first. TUMBLET_BENCH_ROUNDS sets the
# number of rounds (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
out="$TUMBLET_WIN_OUT"
for program in tumblet_e2e_tests.exe bystander.exe; do
  [ -f "$out/$program" ] || { echo "bench-hooks: $out/$program is missing; run make build first" >&2; exit 1; }
done
scripts/wine-session.sh start
trap 'scripts/wine-session.sh stop' EXIT
source scripts/wine-env.sh
export TUMBLET_OUT="Z:${out//\//\\}"
"$WINE_LOADER" "$out/tumblet_e2e_tests.exe" --gtest_also_run_disabled_tests \
  --gtest_filter='HookCostBenchmark.*' 2>&1 | grep -v '^\[ *\(RUN\|OK\) '
