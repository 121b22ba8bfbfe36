#!/usr/bin/env python3
"""Whole-process cost of one translation: build/Trelvo_py against the loopback reference
service, side by side in one run with curl and a minimal python3 urllib script that send the
same signed POST (signed once up front with tools/reference_signer.py) to the same server.

Runs the commands round-robin, takes the median wall time of each, and the peak resident
memory of each process (GNU time's %M). Goals: Trelvo_py at most 1.1 times
curl's median and at most one tenth of python3's; a 64 KiB source text at most 1.2 times a
10-byte one.

  bench/bench_translation.py [--executable build/Trelvo_py] [--runs 100]

Windows mode: the Windows build's Trelvo_py.exe beside bench/minimal_winhttp_client.exe, a
WinHTTP client that sends the same signed POST, both under wine in one prefix (WINEPREFIX,
else wineprefix in the build folder), in turn. Goal: Trelvo_py.exe at most 1.1 times the
minimal client's median.

  bench/bench_translation.py --windows build-win [--windows-client PATH] [--runs 100]
"""

import argparse
import hashlib
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
TOOLS = os.path.join(SOURCE_DIR, "tools")
sys.path.insert(0, TOOLS)
import reference_service  # noqa: E402
import reference_signer  # noqa: E402
import scramble  # noqa: E402

# Benchmark keys, known only to the local reference service.
ACCESS_KEY, SECRET_KEY = "AKLTbenchAccessKey0001", "YmVuY2gtc2VjcmV0LWtleS0wMDAx"
SCRAMBLER_KEY = "B3nchScramblerKey1234"
REGION = "cn-north-1"
QUERY = [("Action", "TranslateText"), ("Version", "2020-06-01")]
SHORT_TEXT = "Hello, wo!"  # 10 bytes
LONG_TEXT = ("The quick brown fox jumps over the lazy dog. " * 1500)[:65536]

URLLIB_CLIENT = """
import json, sys, urllib.request
description = json.load(open(sys.argv[1]))
request = urllib.request.Request(description["url"], data=open(description["body"], "rb").read(), method="POST")
for name, value in description["headers"]:
    request.add_header(name, value)
with urllib.request.urlopen(request, timeout=8) as response:
    print(json.dumps(json.loads(response.read().decode("utf-8"))))
"""


def bridge_command(executable, text):
    document = {"sourceText": text, "sourceLan": "en", "targetLan": "zh",
                "hash": scramble.request_hash(text, ACCESS_KEY, SECRET_KEY), "region": REGION}
    return [executable, "--action", "ondera", "--inputJsonStr", json.dumps(document)]


def presigned_request(folder, host, text):
    """The signed headers and the body file of the same request, for curl and urllib."""
    body = json.dumps({"SourceLanguage": "en", "TargetLanguage": "zh", "TextList": [text]}).encode("utf-8")
    body_path = os.path.join(folder, "body-%d.json" % len(body))
    with open(body_path, "wb") as f:
        f.write(body)
    request_time = reference_signer.request_time_of(time.time())
    headers = [("Content-Type", "application/json"), ("Host", host), ("User-Agent", "bench/1"),
               ("X-Date", request_time), ("X-Content-Sha256", hashlib.sha256(body).hexdigest())]
    headers.append(("Authorization", reference_signer.authorization(
        ACCESS_KEY, SECRET_KEY, REGION, "translate", "POST", "/", QUERY, headers, body, request_time)))
    url = "http://%s/?Action=TranslateText&Version=2020-06-01" % host
    return url, headers, body_path


def curl_command(url, headers, body_path):
    command = ["curl", "--silent", "--show-error", "--fail", "--max-time", "8", "-X", "POST", url,
               "--data-binary", "@" + body_path]
    for name, value in headers:
        command += ["-H", "%s: %s" % (name, value)]
    return command


def urllib_command(folder, url, headers, body_path):
    description = os.path.join(folder, "urllib-request.json")
    with open(description, "w", encoding="utf-8") as f:
        json.dump({"url": url, "headers": headers, "body": body_path}, f)
    return [sys.executable, "-c", URLLIB_CLIENT, description]


def minimal_client_request(folder, url, headers, body_path):
    """The request file of bench/minimal_winhttp_client: method, URL, headers, empty line, body."""
    path = os.path.join(folder, "winhttp-request")
    with open(path, "wb") as f, open(body_path, "rb") as body:
        f.write(("POST\n%s\n" % url).encode("ascii"))
        f.write("".join("%s: %s\n" % header for header in headers).encode("ascii") + b"\n")
        f.write(body.read())
    return path


def windows_path(path):
    """`path` as a program under wine names it: the whole Unix tree is its drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_once(command, env):
    """Wall time in seconds of one run; fails loudly."""
    started = time.perf_counter()
    done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - started
    if done.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (command[0], done.returncode, done.stderr.decode(errors="replace")))
    return elapsed


def peak_memory_kib(command, env, folder, runs=5):
    """The largest resident set of `runs` runs, as GNU time reports it. A child forked from
    this python process would carry python's own high-water mark, so time(1) forks it."""
    report = os.path.join(folder, "peak-rss")
    peak = 0
    for _ in range(runs):
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, *command], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(report, encoding="ascii") as f:
            peak = max(peak, int(f.read().split()[-1]))
    return peak


def measure(commands, env, runs, folder, warmup=5):
    times = {name: [] for name in commands}
    # Round-robin, so drift in the machine's load touches every command alike.
    for round_number in range(warmup + runs):
        for name, command in commands.items():
            elapsed = run_once(command, env)
            if round_number >= warmup:
                times[name].append(elapsed)
    return {name: (statistics.median(times[name]), peak_memory_kib(command, env, folder))
            for name, command in commands.items()}


def measure_windows(commands, env, runs, folder, warmup=5):
    """Median wall time of each command, run in turn. Standard error goes to a file: wine's
    helper processes inherit it and would hold a pipe, and the wait, open after the run."""
    times = {name: [] for name in commands}
    errors_path = os.path.join(folder, "stderr")
    for round_number in range(warmup + runs):
        for name, command in commands.items():
            with open(errors_path, "wb") as errors:
                started = time.perf_counter()
                done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=errors, check=False)
                elapsed = time.perf_counter() - started
            if done.returncode != 0:
                with open(errors_path, encoding="utf-8", errors="replace") as f:
                    raise SystemExit("%s failed (%d): %s" % (name, done.returncode, f.read()))
            if round_number >= warmup:
                times[name].append(elapsed)
    return {name: statistics.median(values) for name, values in times.items()}


def write_settings(folder, host):
    """The bridge's settings for the reference service at `host`, in `folder`."""
    settings = os.path.join(folder, "settings.json")
    with open(settings, "w", encoding="utf-8") as f:
        json.dump(scramble.settings_document(host, ACCESS_KEY, SECRET_KEY, SCRAMBLER_KEY), f)
    return settings


def windows_main(args):
    build = os.path.abspath(args.windows)
    bridge = os.path.join(build, "Trelvo_py.exe")
    client = args.windows_client or os.path.join(build, "bench", "minimal_winhttp_client.exe")
    if not os.path.exists(client):
        raise SystemExit("no minimal WinHTTP client at %s" % client)
    with tempfile.TemporaryDirectory(prefix="trelvo-bench-win-") as folder:
        service, host = reference_service.start(folder, ACCESS_KEY, SECRET_KEY, REGION)
        try:
            settings = write_settings(folder, host)
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder, "LANG": "C.UTF-8",
                   "TRELVO_SETTINGS": windows_path(settings), "WINEDEBUG": "-all",
                   "WINEPREFIX": os.environ.get("WINEPREFIX", os.path.join(build, "wineprefix"))}
            # One wine server for every run, as a Windows machine has its system running already:
            # the runs then time the two programs, not wine's start.
            for command in (["wineserver", "-p"], ["wine", "wineboot"]):
                subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, check=False)
            url, headers, body_path = presigned_request(folder, host, SHORT_TEXT)
            commands = {"minimal WinHTTP client": ["wine", client,
                                                   windows_path(minimal_client_request(folder, url, headers, body_path))]}
            if os.path.exists(bridge):
                commands["Trelvo_py.exe"] = ["wine", *bridge_command(bridge, SHORT_TEXT)]
            else:
                print("no %s yet: timing the minimal client alone" % bridge)
            medians = measure_windows(commands, env, args.runs, folder)
        finally:
            subprocess.run(["wineserver", "-k"], env=env, check=False)
            reference_service.stop(service)

    print("%-24s %12s" % ("command under wine", "median ms"))
    for name, median in medians.items():
        print("%-24s %12.2f" % (name, median * 1000))
    if "Trelvo_py.exe" in medians:
        ratio = medians["Trelvo_py.exe"] / medians["minimal WinHTTP client"]
        print("%-28s %6.3f  (goal <= 1.1: %s)" % ("Trelvo_py.exe / WinHTTP client", ratio,
                                                  "met" if ratio <= 1.1 else "MISSED"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--executable", default=os.path.join(SOURCE_DIR, "build", "Trelvo_py"))
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--windows", metavar="BUILD_DIR", help="the Windows mode, with this build folder")
    parser.add_argument("--windows-client", metavar="PATH", help="the minimal WinHTTP client's .exe")
    args = parser.parse_args()
    if args.windows:
        windows_main(args)
        return

    with tempfile.TemporaryDirectory(prefix="trelvo-bench-") as folder:
        service, host = reference_service.start(folder, ACCESS_KEY, SECRET_KEY, REGION)
        try:
            settings = write_settings(folder, host)
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": folder, "LANG": "C.UTF-8",
                   "TRELVO_SETTINGS": settings}
            url, headers, body_path = presigned_request(folder, host, SHORT_TEXT)
            commands = {
                "Trelvo_py": bridge_command(args.executable, SHORT_TEXT),
                "Trelvo_py 64 KiB": bridge_command(args.executable, LONG_TEXT),
                "curl": curl_command(url, headers, body_path),
                "python3 urllib": urllib_command(folder, url, headers, body_path),
            }
            results = measure(commands, env, args.runs, folder)
        finally:
            reference_service.stop(service)

    print("%-18s %12s %14s" % ("command", "median ms", "peak RSS KiB"))
    for name, (median, peak) in results.items():
        print("%-18s %12.2f %14d" % (name, median * 1000, peak))
    bridge = results["Trelvo_py"][0]
    goals = [
        ("Trelvo_py / curl", bridge / results["curl"][0], 1.1),
        ("Trelvo_py / python3 urllib", bridge / results["python3 urllib"][0], 0.1),
        ("64 KiB / 10 B source text", results["Trelvo_py 64 KiB"][0] / bridge, 1.2),
    ]
    for name, ratio, goal in goals:
        print("%-28s %6.3f  (goal <= %.1f: %s)" % (name, ratio, goal, "met" if ratio <= goal else "MISSED"))


if __name__ == "__main__":
    main()
