"""End-to-end tests of the bridge against endpoints that misbehave after a correctly hashed
request was sent (tools/hostile_endpoint.py): whatever the endpoint does, the run ends with
status 1 well within 30 s, its report names the limit that ran out, and an answer too
large to keep never grows the bridge's memory past 400 MiB."""

import concurrent.futures
import json
import os
import subprocess
import shlex
import sys
import tempfile
import time
import unittest

EXECUTABLE = os.environ["TRELVO_EXECUTABLE"]
# The Windows build runs under wine: TRELVO_LAUNCHER is the command that starts it.
LAUNCHER = shlex.split(os.environ.get("TRELVO_LAUNCHER", ""))
SOURCE_DIR = os.environ.get("TRELVO_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import hostile_endpoint  # noqa: E402
import scramble  # noqa: E402

# Test keys only.
ACCESS_KEY, SECRET_KEY = "AKLTe2eHostileAccessKey1", "aG9zdGlsZS1zZWNyZXQtZTJlLTAx"
SCRAMBLER_KEY = "H0stileScramblerKey21"
SOURCE_TEXT = "Hello, world"
ANSWER_LIMIT = 64 * 1024 * 1024
TIME_LIMIT = "the time limit of 25 s for the whole exchange ran out"
READ_TIME_OUT = "read timed out: nothing received for 8 s"
SIZE_LIMIT = "exceeds the limit of 67108864 bytes (64 MiB)"
MAX_PEAK_KIB = 400 * 1024


class Run:
    def __init__(self, done, seconds, peak_kib):
        self.status = done.returncode
        self.stdout = done.stdout
        self.stderr = done.stderr
        self.seconds = seconds
        self.peak_kib = peak_kib


def translate(folder, host):
    """One run of the bridge against `host`, its wall time and peak resident memory."""
    settings = os.path.join(folder, "settings.json")
    with open(settings, "w", encoding="utf-8") as f:
        json.dump(scramble.settings_document(host, ACCESS_KEY, SECRET_KEY, SCRAMBLER_KEY), f)
    document = {"sourceText": SOURCE_TEXT, "sourceLan": "en", "targetLan": "zh", "region": "cn-north-1",
                "hash": scramble.request_hash(SOURCE_TEXT, ACCESS_KEY, SECRET_KEY)}
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder, "LANG": "C.UTF-8",
           "TRELVO_SETTINGS": settings}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    # GNU time forks the bridge itself, so the peak is the bridge's alone, not python's.
    peak_file = os.path.join(folder, "peak-kib")
    started = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file, *LAUNCHER, EXECUTABLE, "--action", "ondera",
                           "--inputJsonStr", json.dumps(document)],
                          cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60, check=False)
    seconds = time.monotonic() - started
    with open(peak_file, encoding="ascii") as f:
        peak_kib = int(f.read().split()[-1])
    return Run(done, seconds, peak_kib)


class HostileEndpoints(unittest.TestCase):
    def test_every_misbehaviour_ends_in_time_with_the_limit_named(self):
        # mode, size, what the report says, whether the answer was too large to keep
        cases = [
            # Header bytes are no progress to the read time-out, which runs out first here.
            # Header bytes are progress to WinHTTP under wine: there the total limit ends it.
            ("drip-headers", 0, TIME_LIMIT if LAUNCHER else READ_TIME_OUT, False),
            ("drip-body", 0, TIME_LIMIT, False),
            ("silent", 0, READ_TIME_OUT, False),
            ("endless-chunked", 0, SIZE_LIMIT, True),
            ("chunked-body", ANSWER_LIMIT + 1, SIZE_LIMIT, True),
            ("declared-length", ANSWER_LIMIT + 1, SIZE_LIMIT, True),
        ]
        endpoints = {mode: hostile_endpoint.HostileEndpoint(mode, size) for mode, size, _, _ in cases}
        try:
            with tempfile.TemporaryDirectory(prefix="trelvo-hostile-") as folder, \
                    concurrent.futures.ThreadPoolExecutor(len(cases)) as pool:
                # Side by side: the slowest modes take the 25 s limit each.
                runs = {}
                for mode, endpoint in endpoints.items():
                    os.mkdir(os.path.join(folder, mode))
                    runs[mode] = pool.submit(translate, os.path.join(folder, mode), endpoint.host)
                for mode, _, report, too_large in cases:
                    with self.subTest(mode):
                        run = runs[mode].result()
                        self.assertEqual(run.status, 1, run.stderr)
                        self.assertEqual(run.stdout, b"")
                        self.assertIn(report.encode(), run.stderr)
                        self.assertLess(run.seconds, 30.0)
                        if too_large:
                            self.assertLess(run.peak_kib, MAX_PEAK_KIB)
        finally:
            for endpoint in endpoints.values():
                endpoint.stop()


if __name__ == "__main__":
    unittest.main()
