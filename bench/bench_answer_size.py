#!/usr/bin/env python3
"""Peak resident memory and wall time of build/Trelvo_py for large answers from a loopback
endpoint (tools/hostile_endpoint.py): a TranslateText answer just under the 64 MiB answer
limit, which the bridge decodes, parses, writes again and prints, and answers over the
limit, which it refuses. Goal: a refused answer keeps the peak under 400 MiB.

  bench/bench_answer_size.py [--executable build/Trelvo_py] [--runs 5]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import hostile_endpoint  # noqa: E402
import scramble  # noqa: E402

# Benchmark keys only.
ACCESS_KEY, SECRET_KEY = "AKLTbenchAnswerSize0001", "YmVuY2gtYW5zd2VyLXNpemUtMDE="
SCRAMBLER_KEY = "B3nchAnswerSizeKey123"
SOURCE_TEXT = "Hello, world"
LIMIT = 64 * 1024 * 1024
GOAL_KIB = 400 * 1024

CASES = [
    # name, endpoint mode, size, whether the bridge should succeed
    ("small answer", "json-answer", 1024, True),
    ("64 MiB - 4 KiB answer", "json-answer", LIMIT - 4096, True),
    ("endless chunked", "endless-chunked", 0, False),
    ("64 MiB + 1 chunked", "chunked-body", LIMIT + 1, False),
    ("64 MiB + 1 declared", "declared-length", LIMIT + 1, False),
]


def run_once(executable, folder, host):
    settings = os.path.join(folder, "settings.json")
    with open(settings, "w", encoding="utf-8") as f:
        json.dump(scramble.settings_document(host, ACCESS_KEY, SECRET_KEY, SCRAMBLER_KEY), f)
    document = {"sourceText": SOURCE_TEXT, "sourceLan": "en", "targetLan": "zh", "region": "cn-north-1",
                "hash": scramble.request_hash(SOURCE_TEXT, ACCESS_KEY, SECRET_KEY)}
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder, "LANG": "C.UTF-8",
           "TRELVO_SETTINGS": settings}
    peak_file = os.path.join(folder, "peak-kib")
    started = time.perf_counter()
    # GNU time forks the bridge, so the peak is the bridge's own and not python's.
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file, executable, "--action", "ondera",
                           "--inputJsonStr", json.dumps(document)],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60, check=False)
    elapsed = time.perf_counter() - started
    with open(peak_file, encoding="ascii") as f:
        peak = int(f.read().split()[-1])
    return done.returncode, elapsed, peak, done.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--executable", default=os.path.join(SOURCE_DIR, "build", "Trelvo_py"))
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    print("%-24s %8s %12s %14s  %s" % ("answer", "status", "median ms", "peak RSS KiB", "goal"))
    with tempfile.TemporaryDirectory(prefix="trelvo-bench-answer-") as folder:
        for name, mode, size, succeeds in CASES:
            endpoint = hostile_endpoint.HostileEndpoint(mode, size)
            try:
                results = [run_once(args.executable, folder, endpoint.host) for _ in range(args.runs)]
            finally:
                endpoint.stop()
            statuses = {status for status, _, _, _ in results}
            if statuses != {0 if succeeds else 1}:
                raise SystemExit("%s: unexpected status %s: %s" % (name, statuses, results[0][3].decode(errors="replace")))
            median = statistics.median(elapsed for _, elapsed, _, _ in results)
            peak = max(peak for _, _, peak, _ in results)
            goal = "" if succeeds else "< %d KiB: %s" % (GOAL_KIB, "met" if peak < GOAL_KIB else "MISSED")
            print("%-24s %8d %12.1f %14d  %s" % (name, statuses.pop(), median * 1000, peak, goal))


if __name__ == "__main__":
    main()
