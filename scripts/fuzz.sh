#!/usr/bin/env bash
# Runs each fuzz target in OUTDIR for FUZZ_SECONDS (default 60) seconds,
# starting from the seed corpus in tests/fuzz/corpus/<target>. New inputs
# collect in OUTDIR/fuzz-<target>/corpus; a crashing input is written to
# OUTDIR/fuzz-<target>/ and ends the run with a non-zero status (keep it as a
# regression case under tests/fixtures/package/regress-*).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: scripts/fuzz.sh OUTDIR}"
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-1}"

for target in extract roundtrip; do
  bin="$out/fuzz_$target"
  work="$out/fuzz-$target"
  mkdir -p "$work/corpus"
  echo "fuzz: $target for ${seconds}s"
  parallel=()
  # With jobs, libFuzzer writes one log per job into the current directory.
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  (cd "$work" && "$bin" -max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=2048 \
    "${parallel[@]}" -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" "$root/tests/fuzz/corpus/$target") 2>"$work/log" || {
      tail -n 60 "$work/log" >&2
      echo "fuzz: $target failed; see $work" >&2
      exit 1
    }
  grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$work/log" | sed "s/^/fuzz: $target /" || true
done
