#!/usr/bin/env python3
"""Reports what the guest machine found for one test, as a CTest test:
prints the test's output and exits 0 when it passed, SKIPPED_CODE when
it was skipped and 1 when it failed or did not run.

  result.py RESULTS LABEL TEST          one test (label: win or e2e)
  result.py --summary RESULTS [--save-times FILE]
"""
import glob
import json
import os
import sys

SKIPPED_CODE = 77


def load(results, label=None):
    merged = {}
    pattern = f"{label}.*.json" if label else "*.*.json"
    for path in sorted(glob.glob(os.path.join(results, pattern))):
        if os.path.basename(path) == "times.json":
            continue
        lab = os.path.basename(path).split(".")[0]
        try:
            with open(path, encoding="utf-8") as f:
                for name, r in json.load(f).items():
                    merged[(lab, name)] = r
        except (OSError, ValueError) as e:
            merged[(lab, "<results>")] = {"status": "failed", "ms": 0, "output": f"{path}: {e}"}
    return merged


def one(results, label, test):
    merged = load(results, label)
    r = merged.get((label, test))
    if r is None:
        print(f"{label}.{test}: not run in the guest machine (see {results}/guest*.log)")
        return 1
    print(r["output"])
    return {"passed": 0, "skipped": SKIPPED_CODE}.get(r["status"], 1)


def summary(results, save_times):
    merged = load(results)
    counts = {}
    for (_, _), r in merged.items():
        counts[r["status"]] = counts.get(r["status"], 0) + 1
    text = ", ".join(f"{n} {s}" for s, n in sorted(counts.items()))
    print(f"guest stage: {len(merged)} tests: {text or 'none'}")
    for (lab, name), r in sorted(merged.items()):
        if r["status"] == "failed":
            print(f"guest stage: failed: {lab}.{name}")
    if save_times and merged:
        times = {name: r["ms"] for (_, name), r in merged.items()}
        tmp = save_times + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump({n: {"ms": ms} for n, ms in times.items()}, f)
        os.replace(tmp, save_times)
    return 0


def main(argv):
    if len(argv) >= 2 and argv[0] == "--summary":
        save = argv[3] if len(argv) >= 4 and argv[2] == "--save-times" else None
        return summary(argv[1], save)
    if len(argv) == 3:
        return one(*argv)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
