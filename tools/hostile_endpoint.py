#!/usr/bin/env python3
"""A loopback HTTP endpoint that answers every request in one chosen, hostile way, for the
end-to-end tests and benchmarks of what the bridge does when the service misbehaves. It
listens on 127.0.0.1 only, reads each request whole, checks nothing, and then:

  drip-headers       sends the status line, then one header byte per pace
  drip-body          declares Content-Length: 1000, then sends one body byte per pace
  silent             answers nothing
  endless-chunked    sends 64 KiB chunks without end
  chunked-body       sends `size` bytes in 64 KiB chunks, then the last chunk
  declared-length    declares Content-Length: `size`, sends 64 KiB of it, then stalls
  json-answer        a TranslateText-shaped JSON answer of exactly `size` bytes, with its length

Every loop ends when the client goes away or the endpoint is stopped.
"""

import json
import socket
import socketserver
import threading

MODES = ("drip-headers", "drip-body", "silent", "endless-chunked", "chunked-body",
         "declared-length", "json-answer")
CHUNK = b"x" * 65536


def json_answer(size):
    """A TranslateText answer of exactly `size` bytes: its translation is padded to fit."""
    def document(translation):
        return json.dumps({"TranslationList": [{"Translation": translation, "DetectedSourceLanguage": "en"}],
                           "ResponseMetadata": {"RequestId": "HOSTILE", "Action": "TranslateText",
                                                "Version": "2020-06-01"}}).encode("ascii")
    padding = size - len(document(""))
    if padding < 0:
        raise ValueError("a JSON answer needs at least %d bytes" % len(document("")))
    return document("t" * padding)


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        endpoint = self.server.endpoint
        connection = self.request
        connection.settimeout(0.2)
        try:
            if self.read_request(endpoint):
                getattr(self, "serve_" + endpoint.mode.replace("-", "_"))(endpoint)
        except OSError:
            pass  # the client went away

    def read_request(self, endpoint):
        pending = b""
        while b"\r\n\r\n" not in pending:
            if endpoint.stopping.is_set():
                return False
            try:
                got = self.request.recv(65536)
            except socket.timeout:
                continue
            if not got:
                return False
            pending += got
        head, _, body = pending.partition(b"\r\n\r\n")
        length = 0
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        while len(body) < length and not endpoint.stopping.is_set():
            try:
                got = self.request.recv(65536)
            except socket.timeout:
                continue
            if not got:
                return False
            body += got
        return not endpoint.stopping.is_set()

    def send(self, data):
        self.request.settimeout(None)
        self.request.sendall(data)

    def drip(self, endpoint, data):
        for byte in data:
            if endpoint.stopping.wait(endpoint.pace) or self.client_gone():
                return
            self.send(bytes([byte]))

    def client_gone(self):
        self.request.settimeout(0)
        try:
            return self.request.recv(65536) == b""
        except (BlockingIOError, socket.timeout):
            return False

    def serve_drip_headers(self, endpoint):
        self.send(b"HTTP/1.1 200 OK\r\n")
        self.drip(endpoint, b"X-" + b"s" * 50000 + b": 1\r\n\r\n")

    def serve_drip_body(self, endpoint):
        self.send(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n")
        self.drip(endpoint, b"7" * 1000)

    def serve_silent(self, endpoint):
        while not endpoint.stopping.wait(0.1) and not self.client_gone():
            pass

    def serve_endless_chunked(self, endpoint):
        self.send(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
        while not endpoint.stopping.is_set():
            self.send(b"%x\r\n%s\r\n" % (len(CHUNK), CHUNK))

    def serve_chunked_body(self, endpoint):
        self.send(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n")
        left = endpoint.size
        while left > 0 and not endpoint.stopping.is_set():
            part = CHUNK[:left]
            self.send(b"%x\r\n%s\r\n" % (len(part), part))
            left -= len(part)
        self.send(b"0\r\n\r\n")

    def serve_declared_length(self, endpoint):
        self.send(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                  % endpoint.size + CHUNK[:endpoint.size])
        self.serve_silent(endpoint)

    def serve_json_answer(self, endpoint):
        self.send(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                  % len(endpoint.answer) + endpoint.answer)


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class HostileEndpoint:
    """One endpoint on a free loopback port, served from threads of this process."""

    def __init__(self, mode, size=0, pace=1.0):
        if mode not in MODES:
            raise ValueError("unknown mode %r" % mode)
        self.mode = mode
        self.size = size
        self.pace = pace
        self.answer = json_answer(size) if mode == "json-answer" else b""
        self.stopping = threading.Event()
        self._server = _Server(("127.0.0.1", 0), _Handler)
        self._server.endpoint = self
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.1})
        self._thread.start()

    @property
    def host(self):
        return "127.0.0.1:%d" % self._server.server_address[1]

    def stop(self):
        self.stopping.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()
