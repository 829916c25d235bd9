#!/usr/bin/env python3
"""Runs a share of one Windows test program's tests under Wine, inside the
guest machine, and keeps each test's result and output in a JSON file.

The program is started once for all the tests of its share, not once per
test. A test that outlives its time limit is ended and counted as failed; a
test that takes the program down with it is counted as failed too. In both
cases every Windows process of the prefix is ended and the program is
started again for the tests that had not run yet.
"""
import argparse
import fnmatch
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

SLOW_TEST = 120  # seconds after which a test still running is named in the log
# Tests that run in a program started under a locale of their own: Wine takes
# the ANSI code page from it, for the program and what it starts.
LOCALE_SUITES = {"DoubleByteCodePage.": "ja_JP.UTF-8"}
RUN = re.compile(r"^\[ RUN      \] (\S+)")
DONE = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (\S+) \((\d+) ms\)")


def log(text):
    print(f"guest-run: {text}", flush=True)


def list_tests(wine, program):
    for attempt in range(3):
        try:
            proc = subprocess.run([wine, program, "--gtest_list_tests"], capture_output=True,
                                  text=True, errors="replace", timeout=300)
            if proc.returncode == 0:
                break
            log(f"listing {program} failed with {proc.returncode} (attempt {attempt + 1})")
        except subprocess.TimeoutExpired:
            log(f"listing {program} did not end (attempt {attempt + 1})")
        time.sleep(3)
    else:
        return None
    tests, suite = [], None
    for line in proc.stdout.splitlines():
        if not line.strip():
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        else:
            name = line.split("#")[0].strip()
            if suite and not suite.startswith("DISABLED_") and not name.startswith("DISABLED_"):
                tests.append(suite + name)
    return tests


def wineserver_call(wineserver, option, timeout):
    # A wineserver started here goes to the background and keeps whatever
    # output it was given: never a pipe that this script would wait on.
    try:
        subprocess.run([wineserver, option], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout)
    except subprocess.TimeoutExpired:
        log(f"wineserver {option} did not return within {timeout} s")


def end_windows_processes(wineserver):
    wineserver_call(wineserver, "-k", 30)


def restart_wine(wineserver):
    """Ends every Windows process of the prefix, and the wineserver with them,
    and starts a fresh wineserver that stays up for the programs that
    follow."""
    wineserver_call(wineserver, "-k", 30)
    wineserver_call(wineserver, "-w", 30)
    wineserver_call(wineserver, "-p", 30)


class Results:
    def __init__(self, path):
        self.path = path
        self.data = {}

    def record(self, name, status, ms, output):
        self.data[name] = {"status": status, "ms": ms, "output": output}
        tmp = self.path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(self.data, f, indent=1)
        os.replace(tmp, self.path)


def locale_of(test):
    for prefix, name in LOCALE_SUITES.items():
        if test.startswith(prefix):
            return name
    return None


def run_share(args, tests, results):
    """Runs the tests, those of each locale in a program of their own."""
    for name in [None] + sorted(set(LOCALE_SUITES.values())):
        group = [t for t in tests if locale_of(t) == name]
        if not group:
            continue
        env = None
        if name:
            env = dict(os.environ, LC_ALL=name)
        run_group(args, group, results, env)


def run_group(args, tests, results, env):
    remaining = list(tests)
    starts_without_progress = 0
    while remaining:
        filt = ":".join(remaining)
        cmd = [args.wine, args.program, "--gtest_color=no", "--gtest_filter=" + filt]
        # A group of its own, so that whatever it leaves holding its output
        # pipe can be ended with it.
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                                text=True, errors="replace", bufsize=1, start_new_session=True)

        def end_group():
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except OSError:
                pass

        current = {"name": None, "start": time.monotonic(), "lines": []}
        timed_out = {"name": None}
        lock = threading.Lock()
        reading_done = threading.Event()

        def watchdog():
            # The programs a test starts inherit its output pipe: its end
            # comes only when they have gone too. A test past its time, and
            # whatever a finished or fallen program left running, are ended.
            ended_at = None
            announced = None
            while not reading_done.wait(1):
                if proc.poll() is None:
                    with lock:
                        name = current["name"]
                        # Outside a test, the time since the program started
                        # or its last test ended: a hang there is bounded too.
                        spent = time.monotonic() - current["start"]
                        late = spent > args.test_timeout
                    if name and spent > SLOW_TEST and announced != name:
                        log(f"{name} still running after {SLOW_TEST} s")
                        announced = name
                    if late:
                        timed_out["name"] = name
                        end_group()
                        end_windows_processes(args.wineserver)
                elif ended_at is None:
                    ended_at = time.monotonic()
                elif time.monotonic() - ended_at > 20:
                    end_windows_processes(args.wineserver)
                    end_group()
                    ended_at = float("inf")

        threading.Thread(target=watchdog, daemon=True).start()
        progressed = False
        for line in proc.stdout:
            line = line.rstrip("\n")
            m = RUN.match(line)
            if m:
                with lock:
                    current.update(name=m.group(1), start=time.monotonic(), lines=[line])
                continue
            m = DONE.match(line)
            if m and m.group(2) == current["name"]:
                current["lines"].append(line)
                status = {"OK": "passed", "FAILED": "failed", "SKIPPED": "skipped"}[m.group(1)]
                results.record(m.group(2), status, int(m.group(3)), "\n".join(current["lines"]))
                if status != "passed":
                    log(f"{status}: {m.group(2)}")
                with lock:
                    current.update(name=None, start=time.monotonic(), lines=[])
                if m.group(2) in remaining:
                    remaining.remove(m.group(2))
                progressed = True
                continue
            if current["name"]:
                current["lines"].append(line)
        reading_done.set()
        code = proc.wait()
        name = current["name"]
        if name:
            # The test never finished: its time ran out or the program ended.
            if timed_out["name"] == name:
                why = f"ended after the time limit of {args.test_timeout} s"
            else:
                why = f"the test program ended during the test with exit code {code:#x}"
            log(f"failed: {name}: {why}")
            results.record(name, "failed", int((time.monotonic() - current["start"]) * 1000),
                           "\n".join(current["lines"] + ["guest-run: " + why]))
            if name in remaining:
                remaining.remove(name)
            progressed = True
        if remaining:
            restart_wine(args.wineserver)
            if progressed:
                starts_without_progress = 0
            else:
                starts_without_progress += 1
                if starts_without_progress >= 2:
                    for t in remaining:
                        results.record(t, "failed", 0,
                                       f"guest-run: the test program ran none of its tests (exit code {code:#x})")
                    return


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--shard", type=int, default=0)
    ap.add_argument("--shards", type=int, default=1)
    ap.add_argument("--weights", help="JSON file of the last run's test times, to balance the shares")
    ap.add_argument("--test-timeout", type=int, default=600)
    ap.add_argument("--filter", default="", help="only the tests matching these gtest-style patterns (a:b:c)")
    ap.add_argument("--held-back", default="",
                    help="a file of tests not to run here, a line each: the name, a tab, why")
    ap.add_argument("--wine", default="wine")
    ap.add_argument("--wineserver", default="wineserver")
    args = ap.parse_args()

    started = time.monotonic()
    tests = list_tests(args.wine, args.program)
    results = Results(args.out)
    if tests is None:
        results.record("<listing>", "failed", 0, f"guest-run: cannot list the tests of {args.program}")
        return 1
    if args.filter:
        patterns = args.filter.split(":")
        tests = [t for t in tests if any(fnmatch.fnmatchcase(t, p) for p in patterns)]
    held = held_back(args.held_back)
    share = split(tests, args.shards, load_weights(args.weights))[args.shard]
    # A test held back is reported as skipped, with the reason, by the guest
    # whose share it falls in, so that the summary still names it.
    for name in [t for t in share if t in held]:
        results.record(name, "skipped", 0, f"guest-run: {name} is held back in the guest machine: {held[name]}")
    share = [t for t in share if t not in held]
    log(f"{os.path.basename(args.program)}: {len(share)} of {len(tests)} tests in this guest")
    run_share(args, share, results)
    failed = [n for n, r in results.data.items() if r["status"] == "failed"]
    log(f"{os.path.basename(args.program)}: {len(results.data) - len(failed)} ran, {len(failed)} failed "
        f"({len(held.keys() & set(results.data))} held back) in {time.monotonic() - started:.0f} s")
    return 0


def held_back(path):
    """The tests held back from the guest machine, with the reason of each."""
    held = {}
    if not path:
        return held
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                name, _, why = line.rstrip("\n").partition("\t")
                held[name.strip()] = why.strip()
    return held


def load_weights(path):
    try:
        with open(path, encoding="utf-8") as f:
            return {name: max(1, r.get("ms", 1)) for name, r in json.load(f).items()}
    except (OSError, ValueError, TypeError, AttributeError):
        return {}


def split(tests, shards, weights):
    """Shares of about equal expected time, each in the program's own order.
    Without times from an earlier run every test counts the same."""
    default = sorted(weights.values())[len(weights) // 2] if weights else 1
    loads = [0] * shards
    owner = {}
    for t in sorted(tests, key=lambda t: -weights.get(t, default)):
        i = loads.index(min(loads))
        owner[t] = i
        loads[i] += weights.get(t, default)
    return [[t for t in tests if owner[t] == i] for i in range(shards)]


if __name__ == "__main__":
    sys.exit(main())
