#!/usr/bin/env bash
# Runs each fuzz target in OUTDIR for FUZZ_SECONDS (default 60) seconds
# (FUZZ_TARGETS: a blank-separated choice of them),
# starting from the seed corpus in tests/fuzz/corpus/<target>. New inputs
# collect in OUTDIR/fuzz-<target>/corpus; a crashing input is written to
# OUTDIR/fuzz-<target>/ and ends the run with a non-zero status (keep it as a
# regression case under tests/fixtures/package/regress-*). The extraction
# target also starts from the damaged packages of tests/fixtures/damaged.
#
# Then, when the Windows test programs of $TUMBLET_BUILD are built, the
# randomized tests under Wine (random settings files through the real
# private-profile service, random window titles sent to a real engine) run
# for FUZZ_SECONDS each too (TUMBLET_RANDOM_SECONDS; FUZZ_WINE=0 skips them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: scripts/fuzz.sh OUTDIR}"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-1}"

for target in ${FUZZ_TARGETS:-extract roundtrip settings title pe}; do
  bin="$out/fuzz_$target"
  work="$out/fuzz-$target"
  mkdir -p "$work/corpus"
  echo "fuzz: $target for ${seconds}s"
  parallel=()
  # With jobs, libFuzzer writes one log per job into the current directory.
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  seeds=("$root/tests/fuzz/corpus/$target")
  [ "$target" = extract ] && seeds+=("$root/tests/fixtures/damaged")
  (cd "$work" && "$bin" -max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=2048 \
    "${parallel[@]}" -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" "${seeds[@]}") 2>"$work/log" || {
      tail -n 60 "$work/log" >&2
      echo "fuzz: $target failed; see $work" >&2
      exit 1
    }
  grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$work/log" | sed "s/^/fuzz: $target /" || true
done

native="${TUMBLET_BUILD:-$root/build}/native"
# The host's copies only: their i686 copies are results of the guest stage,
# and selecting them would run the whole stage.
pattern='^(win|e2e)\..*(SettingsRandom|TitleRandom)'
randomized=""
if [ "${FUZZ_WINE:-1}" != 0 ] && [ -f "$native/CTestTestfile.cmake" ]; then
  randomized="$(ctest --test-dir "$native" -N -R "$pattern" || true)"
fi
if [[ "$randomized" == *"Total Tests: "[1-9]* ]]; then
  echo "fuzz: randomized tests under Wine for ${seconds}s each"
  "$root/scripts/wine-session.sh" start
  trap '"$root/scripts/wine-session.sh" stop' EXIT
  source "$root/scripts/wine-env.sh"
  TUMBLET_RANDOM_SECONDS="$seconds" ctest --test-dir "$native" -R "$pattern" \
    --timeout $((seconds * 2 + 300)) --output-on-failure
fi
