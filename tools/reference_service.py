#!/usr/bin/env python3
"""A loopback stand-in for the machine-translation OpenAPI, for end-to-end tests and the demo.

It listens on 127.0.0.1 only and answers POST /?Action=TranslateText&Version=2020-06-01 like
the real service: it checks the method, path, query, headers, the body hash and the
HMAC-SHA256 signature (through tools/reference_signer.py, written independently of the C++
signer) and the body's members, then answers with a TranslationList and ResponseMetadata.
The translation is deterministic: a small phrase table, else the text marked with the target
language. Use test or demo keys only.

Scripted faults, chosen by the source text of a correctly signed request:
  "fault:500"       status 500 with a JSON error body
  "fault:not-json"  status 200 with a body that is not JSON
  "fault:stall"     no answer for --stall-seconds (default 10, beyond the client's 8 s)
  "fault:close"     the connection is closed without an answer

Usage
  reference_service.py --port 0 --access-key AK --secret-key SK [--region R] [--log FILE]
  reference_service.py --port 0 --config keys.json   ({"accessKey": ..., "secretKey": ...})

The first line on standard output is "listening on 127.0.0.1:PORT". With --log, every
request that reached the service is appended to FILE as one JSON line (method, path, query,
headers without Authorization, body text and the status answered). SIGTERM ends it cleanly.
"""

import argparse
import calendar
import hashlib
import hmac
import http.server
import json
import os
import signal
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reference_signer  # noqa: E402

SERVICE = "translate"
ACTION = "TranslateText"
VERSION = "2020-06-01"
EXPECTED_QUERY = [("Action", ACTION), ("Version", VERSION)]
MAX_CLOCK_SKEW_SECONDS = 15 * 60
MAX_BODY_BYTES = 4 * 1024 * 1024
# Room for every bridge of a parallel test run connecting at once; the default of 5 drops
# the surplus connects, which then wait a second for their retry.
LISTEN_QUEUE = 128

PHRASES = {
    ("en", "zh"): {"Hello, world": "\u4f60\u597d\uff0c\u4e16\u754c", "Good morning": "\u65e9\u4e0a\u597d",
                   "Thank you": "\u8c22\u8c22"},
    ("en", "de"): {"Hello, world": "Hallo, Welt", "Good morning": "Guten Morgen",
                   "Thank you": "Danke sch\u00f6n"},
}


def translate(text, source, target):
    """The stand-in translation: a table phrase, else the text marked with the target."""
    known = PHRASES.get((source, target), {}).get(text)
    return known if known is not None else "\u27e6%s\u27e7 %s" % (target, text)


class Rejection(Exception):
    """A request the service refuses: HTTP status, error code and message."""

    def __init__(self, status, code, message):
        super().__init__(message)
        self.status = status
        self.code = code
        self.message = message


def parse_authorization(value):
    # "HMAC-SHA256 Credential=AK/DATE/REGION/SERVICE/request, SignedHeaders=..., Signature=..."
    algorithm, _, rest = value.partition(" ")
    if algorithm != reference_signer.ALGORITHM:
        raise Rejection(401, "InvalidAuthorization", "unsupported signing algorithm")
    fields = {}
    for part in rest.split(", "):
        name, sep, content = part.partition("=")
        if not sep:
            raise Rejection(401, "InvalidAuthorization", "malformed Authorization header")
        fields[name] = content
    if set(fields) != {"Credential", "SignedHeaders", "Signature"}:
        raise Rejection(401, "InvalidAuthorization", "malformed Authorization header")
    scope = fields["Credential"].split("/")
    if len(scope) != 5 or scope[4] != "request":
        raise Rejection(401, "InvalidCredential", "malformed credential scope")
    return scope[0], scope[1], scope[2], scope[3]


def has_utf8_form(text):
    # JSON escapes can name a lone surrogate, which python keeps in a str but cannot encode.
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


def request_epoch(x_date):
    try:
        return calendar.timegm(time.strptime(x_date, "%Y%m%dT%H%M%SZ"))
    except ValueError:
        raise Rejection(400, "InvalidTimestamp", "X-Date is not a request time") from None


class TranslationService:
    """The checks and answers of one service instance (one key pair, one region)."""

    def __init__(self, access_key, secret_key, region, stall_seconds, log_path):
        self.access_key = access_key
        self.secret_key = secret_key
        self.region = region
        self.stall_seconds = stall_seconds
        self.log_path = log_path
        self.log_lock = threading.Lock()
        self.counter = 0
        self.hosts = ()  # set once the port is known

    def listen_on(self, port):
        self.hosts = ("127.0.0.1:%d" % port, "localhost:%d" % port)

    def next_request_id(self):
        with self.log_lock:
            self.counter += 1
            return "REF%012d" % self.counter

    def log(self, entry):
        if not self.log_path:
            return
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def metadata(self, request_id, error=None):
        meta = {"RequestId": request_id, "Action": ACTION, "Version": VERSION,
                "Service": SERVICE, "Region": self.region}
        if error is not None:
            meta["Error"] = error
        return meta

    def check(self, method, target, headers, body):
        """Checks one request; returns the parsed body or raises Rejection."""
        url = urllib.parse.urlsplit(target)
        if method != "POST":
            raise Rejection(405, "InvalidMethod", "only POST is served")
        if url.path != "/":
            raise Rejection(404, "InvalidPath", "no API at this path")
        query = urllib.parse.parse_qsl(url.query, keep_blank_values=True)
        if query != EXPECTED_QUERY:
            raise Rejection(400, "InvalidActionOrVersion", "expected Action=TranslateText&Version=2020-06-01")
        named = dict(headers)
        for name in ("Content-Type", "Host", "X-Date", "X-Content-Sha256", "Authorization"):
            if name not in named:
                raise Rejection(400, "MissingHeader", "missing header " + name)
        if named["Host"] not in self.hosts:
            raise Rejection(400, "InvalidHost", "the Host header names another service")
        if named["Content-Type"] != "application/json":
            raise Rejection(415, "InvalidContentType", "expected Content-Type application/json")
        if named["X-Content-Sha256"] != hashlib.sha256(body).hexdigest():
            raise Rejection(400, "ContentSha256Mismatch", "X-Content-Sha256 does not match the body")
        ak, date, region, service = parse_authorization(named["Authorization"])
        if ak != self.access_key:
            raise Rejection(401, "InvalidAccessKey", "the access key is not known")
        x_date = named["X-Date"]
        if date != x_date[:8] or service != SERVICE or region != self.region:
            raise Rejection(401, "InvalidCredential", "credential scope does not match the request")
        if abs(time.time() - request_epoch(x_date)) > MAX_CLOCK_SKEW_SECONDS:
            raise Rejection(401, "RequestExpired", "X-Date is too far from the service time")
        expected = reference_signer.authorization(
            self.access_key, self.secret_key, region, SERVICE, method, url.path, query,
            headers, body, x_date)
        if not hmac.compare_digest(expected.encode("utf-8"), named["Authorization"].encode("utf-8")):
            raise Rejection(401, "SignatureDoesNotMatch", "the request signature does not match")
        return self.check_body(body)

    @staticmethod
    def check_body(body):
        try:
            document = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            raise Rejection(400, "InvalidBody", "the body is not JSON") from None
        if not isinstance(document, dict) or list(document) != ["SourceLanguage", "TargetLanguage", "TextList"]:
            raise Rejection(400, "InvalidBody", "expected SourceLanguage, TargetLanguage, TextList")
        for name in ("SourceLanguage", "TargetLanguage"):
            if not isinstance(document[name], str) or not has_utf8_form(document[name]):
                raise Rejection(400, "InvalidParameter", name + " must be a language code")
        texts = document["TextList"]
        if not isinstance(texts, list) or not texts or not all(isinstance(t, str) for t in texts):
            raise Rejection(400, "InvalidParameter", "TextList must be a list of texts")
        if not all(has_utf8_form(t) for t in texts):
            raise Rejection(400, "InvalidParameter", "TextList holds a lone surrogate")
        return document

    def answer(self, document):
        request_id = self.next_request_id()
        source, target = document["SourceLanguage"], document["TargetLanguage"]
        translations = [{"Translation": translate(t, source, target), "DetectedSourceLanguage": source}
                        for t in document["TextList"]]
        reply = {"TranslationList": translations, "ResponseMetadata": self.metadata(request_id)}
        # Compact and in raw UTF-8, as a service would send it; the client re-serialises it.
        return json.dumps(reply, ensure_ascii=False, separators=(",", ":")).encode("utf-8")

    def error_body(self, code, message):
        error = {"Code": code, "Message": message}
        return json.dumps({"ResponseMetadata": self.metadata(self.next_request_id(), error)}).encode("utf-8")


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = LISTEN_QUEUE
    daemon_threads = True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ReferenceTranslate/1.0"
    # Headers and body go out in separate writes; without this a kept-alive connection
    # waits on the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, format, *args):  # noqa: A002 - keeps stderr quiet
        pass

    def do_POST(self):
        self.handle_request()

    def do_GET(self):
        self.handle_request()

    def do_PUT(self):
        self.handle_request()

    def read_body(self):
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit() or int(length) > MAX_BODY_BYTES:
            raise Rejection(411, "InvalidContentLength", "a Content-Length up to 4 MiB is required")
        return self.rfile.read(int(length))

    def handle_request(self):
        service = self.server.service
        headers = list(self.headers.items())
        body = b""
        entry = {"method": self.command, "target": self.path,
                 "headers": [[n, v] for n, v in headers if n.lower() != "authorization"]}
        try:
            body = self.read_body()
            entry["body"] = body.decode("utf-8", errors="replace")
            document = service.check(self.command, self.path, headers, body)
        except Rejection as refused:
            entry["status"] = refused.status
            service.log(entry)
            self.send(refused.status, service.error_body(refused.code, refused.message))
            return
        fault = document["TextList"][0] if document["TextList"][0].startswith("fault:") else None
        entry["status"] = {"fault:500": 500, "fault:stall": "stall", "fault:close": "closed"}.get(fault, 200)
        service.log(entry)
        if fault == "fault:500":
            self.send(500, service.error_body("InternalError", "scripted internal error"))
        elif fault == "fault:not-json":
            self.send(200, b"<html>upstream gateway page</html>", "text/html")
        elif fault == "fault:stall":
            time.sleep(service.stall_seconds)
            self.close_connection = True
        elif fault == "fault:close":
            self.close_connection = True
        else:
            self.send(200, service.answer(document))

    def send(self, status, payload, content_type="application/json; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


def load_keys(args):
    if args.config:
        with open(args.config, encoding="utf-8") as f:
            config = json.load(f)
        return config["accessKey"], config["secretKey"]
    if args.access_key is None or args.secret_key is None:
        raise SystemExit("reference_service.py: give --config or both --access-key and --secret-key")
    return args.access_key, args.secret_key


def start(folder, access_key, secret_key, region, *options):
    """Starts this service as a child process on a free loopback port, its keys in a config
    file in `folder`, with further command-line `options`; returns (process, host:port)."""
    config = os.path.join(folder, "service-keys.json")
    with open(config, "w", encoding="utf-8") as f:
        json.dump({"accessKey": access_key, "secretKey": secret_key}, f)
    process = subprocess.Popen(
        [sys.executable, os.path.abspath(__file__), "--port", "0", "--config", config,
         "--region", region, *options], stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline().strip()
    if not line.startswith("listening on 127.0.0.1:"):
        process.kill()
        process.wait()
        raise RuntimeError("the reference service did not start: %r" % line)
    return process, line.rsplit(" ", 1)[1]


def stop(process):
    """Ends a service started by `start` (SIGTERM) and waits for it."""
    process.terminate()
    process.wait(timeout=10)
    process.stdout.close()


def main(argv):
    parser = argparse.ArgumentParser(description="Loopback stand-in of the translation OpenAPI.")
    parser.add_argument("--port", type=int, required=True, help="port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--config", help='JSON file {"accessKey": ..., "secretKey": ...}')
    parser.add_argument("--access-key")
    parser.add_argument("--secret-key")
    parser.add_argument("--region", default="cn-north-1")
    parser.add_argument("--stall-seconds", type=float, default=10.0)
    parser.add_argument("--log", help="append one JSON line per received request")
    args = parser.parse_args(argv)
    access_key, secret_key = load_keys(args)

    server = Server(("127.0.0.1", args.port), Handler)
    server.service = TranslationService(access_key, secret_key, args.region, args.stall_seconds, args.log)
    server.service.listen_on(server.server_address[1])

    def stop(_signum, _frame):
        # shutdown() waits for serve_forever, so it must run on another thread.
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("listening on 127.0.0.1:%d" % server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
