"""The platform's HTTP session watched from the server's side.

Runs tests/tools/http_probe (path in TRELVO_HTTP_PROBE, started through the command in
TRELVO_LAUNCHER when set, e.g. "wine") against scripted loopback servers that record every
request as it arrived on the wire, byte for byte, and the connection it came on.
"""

import gzip
import json
import os
import shlex
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

PROBE = os.environ.get("TRELVO_HTTP_PROBE", "")
LAUNCHER = shlex.split(os.environ.get("TRELVO_LAUNCHER", ""))
# Longest a probe may run; each case that must end sooner checks its own bound.
PROBE_DEADLINE = 60


class Request:
    def __init__(self, head, body, connection):
        lines = head.decode("latin-1").split("\r\n")
        self.method, self.target, _ = lines[0].split(" ", 2)
        self.headers = [tuple(part.strip() if i else part for i, part in enumerate(line.split(":", 1)))
                        for line in lines[1:] if line]
        self.head = head
        self.body = body
        self.connection = connection

    def names(self):
        return [name.lower() for name, _ in self.headers]

    def values(self, name):
        return [value for key, value in self.headers if key.lower() == name.lower()]


def read_request(sock, buffered):
    """One request from `sock` (bytes already read in `buffered`); None at the end."""
    data = buffered
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        rest += chunk
    return (head, rest[:length]), rest[length:]


def answer(status=200, body=b"", headers=()):
    head = "HTTP/1.1 %d X\r\n" % status
    for name, value in headers:
        head += "%s: %s\r\n" % (name, value)
    if not any(name.lower() in ("content-length", "transfer-encoding") for name, _ in headers):
        head += "Content-Length: %d\r\n" % len(body)
    return head.encode("latin-1") + b"\r\n" + body


class Server:
    """A loopback HTTP/1.1 server. `handler(request, sock)` returns the answer's bytes, or
    None once it has answered (or chosen not to) on the socket itself."""

    def __init__(self, handler):
        self.handler = handler
        self.requests = []
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.connections = 0
        self.stopping = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def url(self, path="/", host="127.0.0.1"):
        return "http://%s:%d%s" % (host, self.port, path)

    def _accept(self):
        while not self.stopping.is_set():
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            self.connections += 1
            threading.Thread(target=self._serve, args=(sock, self.connections), daemon=True).start()

    def _serve(self, sock, number):
        buffered = b""
        with sock:
            try:
                while not self.stopping.is_set():
                    parsed, buffered = read_request(sock, buffered)
                    if parsed is None:
                        return
                    request = Request(parsed[0], parsed[1], number)
                    self.requests.append(request)
                    reply = self.handler(request, sock)
                    if reply is None:
                        return
                    sock.sendall(reply)
            except OSError:
                return

    def stop(self):
        self.stopping.set()
        self.listener.close()


def probe(*args, timeout=PROBE_DEADLINE):
    """The JSON lines that http_probe printed, and the seconds it ran."""
    # Standard error goes to a file: helpers that a launcher such as wine leaves running
    # inherit it, and a pipe would stay open, and the wait with it, until they end.
    with tempfile.TemporaryFile() as errors:
        started = time.monotonic()
        done = subprocess.run([*LAUNCHER, PROBE, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=errors, timeout=timeout, check=False)
        elapsed = time.monotonic() - started
        if done.returncode != 0:
            errors.seek(0)
            raise AssertionError("http_probe failed (%d): %s" % (done.returncode, errors.read().decode(errors="replace")))
    return [json.loads(line) for line in done.stdout.decode().splitlines()], elapsed


def probe_one(*args, timeout=PROBE_DEADLINE):
    lines, elapsed = probe(*args, timeout=timeout)
    return lines[0], elapsed


def body_of(line):
    return bytes.fromhex(line["body_hex"])


@unittest.skipUnless(PROBE, "TRELVO_HTTP_PROBE names no http_probe executable")
class SessionTestCase(unittest.TestCase):
    def serve(self, handler):
        server = Server(handler)
        self.addCleanup(server.stop)
        return server

    def temp_file(self, content):
        folder = tempfile.mkdtemp(prefix="http-probe-")
        path = os.path.join(folder, "body")
        with open(path, "wb") as f:
            f.write(content)
        self.addCleanup(lambda: (os.remove(path), os.rmdir(folder)))
        return path

    def assert_error(self, line, kind, fragment=""):
        self.assertEqual(line.get("error"), kind, {k: v for k, v in line.items() if k != "body_hex"})
        self.assertIn(fragment, line["message"])


class RequestOnTheWire(SessionTestCase):
    def test_methods_headers_and_bodies(self):
        server = self.serve(lambda request, sock: answer(200, b"ok", [("Content-Type", "text/plain")]))
        headers = ["Content-Type:application/json", "Host:signed.example", "User-Agent:caller/1",
                   "X-Date:20240101T000000Z", "Authorization:HMAC abc"]
        cases = [
            ("GET", [], None, b""),
            ("POST", ["--body", '{"a": 1}'], "8", b'{"a": 1}'),
            ("POST", [], "0", b""),
            ("PUT", ["--body", "data"], "4", b"data"),
        ]
        for method, body_args, length, body in cases:
            with self.subTest(method=method, body=body):
                server.requests.clear()
                line, _ = probe_one(*sum((["--header", h] for h in headers), []), *body_args, method,
                                    server.url("/p/a%20th?Action=Go&x=%2F#fragment"))
                self.assertEqual((line["status"], body_of(line), line["content_type"]), (200, b"ok", "text/plain"))
                (request,) = server.requests
                self.assertEqual((request.method, request.target), (method, "/p/a%20th?Action=Go&x=%2F"))
                given = [h.split(":", 1)[0].lower() for h in headers]
                self.assertEqual([n for n in request.names() if n in given], given, request.head)
                self.assertEqual(request.values("Host"), ["signed.example"])
                self.assertEqual(request.values("User-Agent"), ["caller/1"])
                self.assertEqual(request.values("Content-Length"), [length] if length else [])
                self.assertNotIn("expect", request.names())
                self.assertEqual(request.body, body)

    def test_only_given_headers_beyond_the_framing(self):
        server = self.serve(lambda request, sock: answer(204))
        line, _ = probe_one("--body", "x=1", "POST", server.url())
        self.assertEqual((line["status"], line["content_type"]), (204, ""))
        (request,) = server.requests
        self.assertEqual(sorted(request.names()), ["connection", "content-length", "host"], request.head)
        self.assertEqual(request.values("Host"), ["127.0.0.1:%d" % server.port])

    def test_header_value_beyond_ascii_goes_out_as_utf8(self):
        server = self.serve(lambda request, sock: answer(200))
        probe_one("--header", "X-Name:Zo\u00eb \u2713", "GET", server.url())
        (request,) = server.requests
        self.assertIn("X-Name: Zo\u00eb \u2713".encode("utf-8") + b"\r\n", request.head + b"\r\n")

    def test_streamed_file_body(self):
        content = bytes(range(256)) * (3 * 4096 + 17)  # about 3 MiB, not a whole number of blocks
        server = self.serve(lambda request, sock: answer(201, b"stored"))
        line, _ = probe_one("--body-file", self.temp_file(content), "PUT", server.url("/up"))
        self.assertEqual(line["status"], 201)
        (request,) = server.requests
        self.assertEqual(request.values("Content-Length"), [str(len(content))])
        self.assertEqual(request.body, content)

    def test_file_shorter_than_announced(self):
        server = self.serve(lambda request, sock: answer(200))
        path = self.temp_file(b"x" * 100_000)
        line, _ = probe_one("--body-file", path, "--announce", "200000", "PUT", server.url())
        self.assert_error(line, "OSError", "the file to send ended before its announced size")

    def test_bad_input_sends_nothing(self):
        server = self.serve(lambda request, sock: answer(200))
        cases = [
            (["--header", "Bad Name:x", "GET", server.url()], "ValueError", "invalid header name"),
            (["--timeouts", "0,5", "GET", server.url()], "ValueError", "connect time-out"),
            (["--timeouts", "5,nan", "GET", server.url()], "ValueError", "read time-out"),
            (["--total", "-1", "GET", server.url()], "ValueError", "time-out"),
            (["DELETE", server.url()], "ValueError", "unsupported HTTP method"),
            (["GET", "ftp://127.0.0.1:%d/" % server.port], "InvalidURL", "only http and https"),
            (["GET", "http://"], "InvalidURL", ""),
            (["GET", "http://user:secret@127.0.0.1:99999/?token=s"], "InvalidURL", ""),
        ]
        for args, kind, fragment in cases:
            with self.subTest(args=args):
                line, _ = probe_one(*args)
                self.assert_error(line, kind, fragment)
                self.assertNotIn("secret", line["message"])
        self.assertEqual(server.requests, [])


class Redirects(SessionTestCase):
    def redirecting(self, status, final=b"done"):
        def handler(request, sock):
            if request.target == "/start":
                return answer(status, headers=[("Location", "/end")])
            return answer(200, final)
        return self.serve(handler)

    def test_method_and_body_after_a_redirect(self):
        cases = [  # status, method, after: method, body sent again
            (301, "POST", "GET", False), (302, "POST", "GET", False), (303, "POST", "GET", False),
            (303, "PUT", "GET", False), (302, "PUT", "PUT", True), (307, "POST", "POST", True),
            (308, "PUT", "PUT", True),
        ]
        content = b"0123456789" * 2000  # the command line of Windows holds at most 32767 characters
        for status, method, method_after, resent in cases:
            for body_args in (["--body", content.decode()], ["--body-file", self.temp_file(content)]):
                with self.subTest(status=status, method=method, body=body_args[0]):
                    server = self.redirecting(status)
                    line, _ = probe_one(*body_args, "--header", "Content-Type:text/plain", method,
                                        server.url("/start"))
                    self.assertEqual((line["status"], body_of(line)), (200, b"done"))
                    first, second = server.requests
                    self.assertEqual(first.body, content)
                    self.assertEqual((second.method, second.target), (method_after, "/end"))
                    self.assertEqual(second.body, content if resent else b"")
                    self.assertEqual(second.values("Content-Length"), [str(len(content))] if resent else [])

    def test_relative_locations(self):
        def handler(request, sock):
            if request.target == "/a/b/start":
                return answer(302, headers=[("Location", location)])
            return answer(200, request.target.encode())
        server = self.serve(handler)
        cases = [("../end?q=1", "/a/end?q=1"), ("next", "/a/b/next"), ("//127.0.0.1:%d/x" % server.port, "/x"),
                 ("?only=query", "/a/b/start?only=query"), ("../../../up/./x/../y", "/up/y"),
                 ("http://127.0.0.1:%d" % server.port, "/")]
        for location, reached in cases:
            with self.subTest(location=location):
                line, _ = probe_one("GET", server.url("/a/b/start"))
                self.assertEqual(body_of(line).decode(), reached)

    def test_redirect_count(self):
        def handler(request, sock):
            hops = int(request.target.strip("/"))
            if hops == 0:
                return answer(200, b"arrived")
            return answer(302, headers=[("Location", "/%d" % (hops - 1))])
        server = self.serve(handler)
        line, _ = probe_one("GET", server.url("/30"))
        self.assertEqual(body_of(line), b"arrived")
        line, _ = probe_one("GET", server.url("/31"))
        self.assert_error(line, "TooManyRedirects", "30")

    def test_credentials_stay_with_their_host(self):
        def handler(request, sock):
            if request.target.startswith("/start"):
                host = request.target.split("=", 1)[1]
                return answer(302, headers=[("Location", server.url("/end", host))])
            return answer(200)
        server = self.serve(handler)
        credentials = ["--header", "Authorization:HMAC secret", "--header", "Cookie:s=1"]
        for host, kept in (("127.0.0.1", True), ("localhost", False)):
            with self.subTest(host=host):
                server.requests.clear()
                line, _ = probe_one(*credentials, "--header", "Host:127.0.0.1:%d" % server.port,
                                    "--header", "X-Other:1", "GET", server.url("/start?to=" + host))
                self.assertEqual(line["status"], 200)
                second = server.requests[1]
                self.assertEqual(bool(second.values("Authorization")), kept)
                self.assertEqual(bool(second.values("Cookie")), kept)
                self.assertEqual(second.values("Host"), ["%s:%d" % (host, server.port)])
                self.assertEqual(second.values("X-Other"), ["1"])

    def test_refused_targets(self):
        server = self.serve(lambda request, sock: answer(302, headers=[("Location", "file:///etc/passwd")]))
        line, _ = probe_one("GET", server.url())
        self.assert_error(line, "InvalidURL", "another scheme")

    def test_status_without_location_is_final(self):
        server = self.serve(lambda request, sock: answer(302, b"nowhere"))
        line, _ = probe_one("GET", server.url())
        self.assertEqual((line["status"], body_of(line)), (302, b"nowhere"))


class Failures(SessionTestCase):
    def test_connection_refused(self):
        closed = socket.create_server(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()
        line, _ = probe_one("GET", "http://127.0.0.1:%d/" % port)
        self.assert_error(line, "ConnectionError")

    def test_connection_closed_without_answer(self):
        server = self.serve(lambda request, sock: None)
        line, _ = probe_one("GET", server.url())
        self.assert_error(line, "ConnectionError")

    def test_connect_timeout(self):
        # A listener whose backlog is full lets the next handshake hang unanswered.
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(0)
        self.addCleanup(listener.close)
        fillers = []
        for _ in range(4):
            filler = socket.socket()
            filler.setblocking(False)
            filler.connect_ex(listener.getsockname())
            fillers.append(filler)
        self.addCleanup(lambda: [f.close() for f in fillers])
        line, elapsed = probe_one("--timeouts", "1,30", "GET", "http://127.0.0.1:%d/" % listener.getsockname()[1])
        self.assert_error(line, "ConnectTimeout", "1 s")
        self.assertLess(elapsed, 15)

    def test_read_timeout(self):
        stalled = threading.Event()
        self.addCleanup(stalled.set)
        server = self.serve(lambda request, sock: stalled.wait(20) and None)
        line, elapsed = probe_one("--timeouts", "5,1", "GET", server.url())
        self.assert_error(line, "ReadTimeout", "read timed out: nothing received for 1 s")
        self.assertLess(elapsed, 15)

    def test_self_signed_certificate(self):
        import ssl
        folder = tempfile.mkdtemp(prefix="http-probe-tls-")
        key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", cert],
                       check=True, capture_output=True)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        listener = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(listener.close)

        def handshake():
            try:
                sock, _ = listener.accept()
                with context.wrap_socket(sock, server_side=True) as tls:
                    tls.recv(1)
            except (OSError, ssl.SSLError):
                pass
        threading.Thread(target=handshake, daemon=True).start()
        line, _ = probe_one("GET", "https://127.0.0.1:%d/" % listener.getsockname()[1])
        self.assert_error(line, "SSLError")


def dripping(head, body, pause, stop):
    """A handler that sends `head` and then `body` one byte at a time."""
    def handler(request, sock):
        data = head + body
        sent = 0
        while sent < len(data) and not stop.is_set():
            step = len(head) if sent == 0 and body else 1
            sock.sendall(data[sent:sent + step])
            sent += step
            stop.wait(pause)
        return None
    return handler


class Limits(SessionTestCase):
    def test_total_time_bounds_a_dripping_server(self):
        stop = threading.Event()
        self.addCleanup(stop.set)
        head = b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"
        cases = [("body", dripping(head, b"x" * 100, 0.3, stop)),
                 ("head", dripping(b"", head + b"x" * 100, 0.3, stop))]
        for name, handler in cases:
            with self.subTest(dripping=name):
                server = self.serve(handler)
                line, elapsed = probe_one("--timeouts", "5,2", "--total", "2", "GET", server.url())
                self.assert_error(line, "Timeout", "the time limit of 2 s for the whole exchange ran out")
                self.assertLess(elapsed, 8)

    def test_body_limit(self):
        def endless(request, sock):
            sock.sendall(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
            chunk = b"%x\r\n%s\r\n" % (65536, b"z" * 65536)
            for _ in range(4096):  # 256 MiB at most, far past any limit used here
                sock.sendall(chunk)
            return None
        big = self.serve(lambda request, sock: answer(200, headers=[("Content-Length", "1000000000")]))
        exact = self.serve(lambda request, sock: answer(200, b"y" * 1000))
        bomb = self.serve(lambda request, sock: answer(200, gzip.compress(b"\0" * (16 << 20)),
                                                       [("Content-Encoding", "gzip")]))
        cases = [  # server, limit, the limit as the message names it, or None when it fits
            (self.serve(endless), 1 << 20, "1048576 bytes (1 MiB)"),
            (big, 64 << 20, "67108864 bytes (64 MiB)"),
            (exact, 999, "999 bytes;"),
            (exact, 1000, None),
            (bomb, 1 << 20, "1048576 bytes (1 MiB)"),
        ]
        for server, limit, named in cases:
            with self.subTest(limit=limit, named=named):
                line, _ = probe_one("--client-headers", "--max-body", str(limit), "GET", server.url())
                if named is None:
                    self.assertEqual(line["body_size"], 1000)
                else:
                    self.assert_error(line, "ResponseTooLarge", "exceeds the limit of " + named)


class ClientHeaders(SessionTestCase):
    def test_added_only_where_missing(self):
        server = self.serve(lambda request, sock: answer(200))
        cases = [  # args, User-Agent and Accept-Encoding seen
            ([], [], []),
            (["--client-headers"], ["WinHTTP"], ["gzip, deflate"]),
            (["--client-headers", "--header", "user-agent:caller/2"], ["caller/2"], ["gzip, deflate"]),
            (["--client-headers", "--header", "ACCEPT-ENCODING:identity"], ["WinHTTP"], ["identity"]),
            (["--header", "User-Agent:signed/1"], ["signed/1"], []),
        ]
        for args, agents, encodings in cases:
            with self.subTest(args=args):
                server.requests.clear()
                probe_one(*args, "GET", server.url())
                (request,) = server.requests
                self.assertEqual(request.values("User-Agent"), agents)
                self.assertEqual(request.values("Accept-Encoding"), encodings)

    def test_encoded_answers(self):
        text = b"decoded text " * 1000
        deflated = zlib.compress(text)
        cases = [  # encoding, bytes sent, client headers, body expected
            ("gzip", gzip.compress(text), True, text),
            ("deflate", deflated, True, text),
            ("gzip", gzip.compress(text), False, gzip.compress(text)),
        ]
        for encoding, sent, client_headers, expected in cases:
            with self.subTest(encoding=encoding, client_headers=client_headers):
                server = self.serve(lambda request, sock, sent=sent, encoding=encoding: answer(
                    200, sent, [("Content-Encoding", encoding), ("Content-Type", "text/plain")]))
                args = ["--client-headers"] if client_headers else []
                line, _ = probe_one(*args, "GET", server.url())
                if expected == sent:
                    expected = bytes.fromhex(line["body_hex"])
                    self.assertEqual(gzip.decompress(expected), text)
                self.assertEqual(body_of(line), expected)

    def test_bad_encoded_answers(self):
        cases = [("gzip", gzip.compress(b"cut short" * 100)[:-20], "cut short"),
                 ("gzip", b"not gzip at all", "not valid"),
                 ("br", b"\x0b\x02\x80hi\x03", "not supported")]
        for encoding, sent, fragment in cases:
            with self.subTest(encoding=encoding, fragment=fragment):
                server = self.serve(lambda request, sock, sent=sent, encoding=encoding: answer(
                    200, sent, [("Content-Encoding", encoding)]))
                line, _ = probe_one("--client-headers", "GET", server.url())
                self.assert_error(line, "TransportError", fragment)


class Connections(SessionTestCase):
    def test_one_connection_for_a_series(self):
        server = self.serve(lambda request, sock: answer(200, b"again"))
        lines, _ = probe("--body", "x", "--repeat", "3", "POST", server.url())
        self.assertEqual([line["status"] for line in lines], [200, 200, 200])
        self.assertEqual([request.connection for request in server.requests], [1, 1, 1])

    def test_a_redirect_to_the_same_host_reuses_the_connection(self):
        def handler(request, sock):
            return answer(302, b"moved", [("Location", "/end")]) if request.target == "/" else answer(200)
        server = self.serve(handler)
        line, _ = probe_one("GET", server.url())
        self.assertEqual(line["status"], 200)
        self.assertEqual([request.connection for request in server.requests], [1, 1])


if __name__ == "__main__":
    unittest.main()
