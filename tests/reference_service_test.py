"""Checks of the loopback reference service itself (tools/reference_service.py): it takes
many connections at once, and a request member that has no UTF-8 form is refused with 400
while the service goes on serving."""

import hashlib
import http.client
import json
import os
import socket
import sys
import tempfile
import threading
import time
import unittest

SOURCE_DIR = os.environ.get("TRELVO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import reference_service  # noqa: E402
import reference_signer  # noqa: E402

# Test keys only.
AK, SK = "AKLTReferenceServiceTest01", "cmVmZXJlbmNlLXNlcnZpY2UtdGVzdA=="
REGION = "cn-north-1"
TARGET = "/?Action=TranslateText&Version=2020-06-01"
QUERY = [("Action", "TranslateText"), ("Version", "2020-06-01")]
# Enough for the service to answer under load; a connect that had to wait for a SYN retry
# (a full listen queue) takes a second or more and fails the connect bound.
CONNECT_TIMEOUT_SECONDS = 0.9
ANSWER_TIMEOUT_SECONDS = 30


def body_of(texts, source="en", target="zh"):
    """The request body as the bridge writes it (ASCII-only escapes)."""
    return json.dumps({"SourceLanguage": source, "TargetLanguage": target, "TextList": texts}).encode("ascii")


def signed_headers(host, body):
    x_date = reference_signer.request_time_of(int(time.time()))
    headers = [("Content-Type", "application/json"), ("Host", host), ("X-Date", x_date),
               ("X-Content-Sha256", hashlib.sha256(body).hexdigest())]
    authorization = reference_signer.authorization(AK, SK, REGION, "translate", "POST", "/", QUERY,
                                                   headers, body, x_date)
    return dict(headers + [("Authorization", authorization)])


class ReferenceServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._dir = tempfile.TemporaryDirectory(prefix="trelvo-reference-")
        cls.process, cls.host = reference_service.start(cls._dir.name, AK, SK, REGION)

    @classmethod
    def tearDownClass(cls):
        reference_service.stop(cls.process)
        cls._dir.cleanup()

    def post(self, body, connection=None):
        """Sends one signed translation request; returns (status, parsed answer)."""
        own = connection is None
        if own:
            connection = http.client.HTTPConnection(self.host, timeout=ANSWER_TIMEOUT_SECONDS)
        try:
            connection.request("POST", TARGET, body, signed_headers(self.host, body))
            response = connection.getresponse()
            return response.status, json.loads(response.read())
        finally:
            if own:
                connection.close()

    def test_a_translation_is_answered(self):
        status, answer = self.post(body_of(["Hello, world"]))
        self.assertEqual(status, 200, answer)
        self.assertEqual(answer["TranslationList"][0]["Translation"], "\u4f60\u597d\uff0c\u4e16\u754c")

    def test_many_connections_at_once_are_all_taken_and_served(self):
        clients = 32
        start = threading.Barrier(clients)
        outcomes = [None] * clients

        def client(i):
            try:
                start.wait()
                host, port = self.host.rsplit(":", 1)
                sock = socket.create_connection((host, int(port)), timeout=CONNECT_TIMEOUT_SECONDS)
                sock.settimeout(ANSWER_TIMEOUT_SECONDS)
                connection = http.client.HTTPConnection(self.host)
                connection.sock = sock
                try:
                    outcomes[i] = self.post(body_of(["client %d" % i]), connection)[0]
                finally:
                    connection.close()
            except OSError as error:
                outcomes[i] = repr(error)

        threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(outcomes, [200] * clients)

    def test_a_member_without_utf8_form_is_refused_and_the_service_goes_on(self):
        cases = {
            "lone high surrogate in a text": body_of(["\ud800"]),
            "lone low surrogate after text": body_of(["ok", "tail \udfff"]),
            "lone surrogate in a language": body_of(["Hello"], source="e\ud800"),
        }
        for name, body in cases.items():
            with self.subTest(name):
                self.assertIn(b"\\ud", body)
                status, answer = self.post(body)
                self.assertEqual(status, 400, answer)
                self.assertEqual(answer["ResponseMetadata"]["Error"]["Code"], "InvalidParameter")
                self.assertEqual(self.post(body_of(["Thank you"]))[0], 200)
        # A surrogate pair is one character and stays welcome.
        self.assertEqual(self.post(body_of(["\U0001f600"]))[0], 200)


if __name__ == "__main__":
    unittest.main()
