"""Checks of the python3 reference signer against the signing rules' own examples, and that
the signing vectors on disk are what it generates."""

import hashlib
import hmac
import os
import sys
import unittest

SOURCE_DIR = os.environ.get("TRELVO_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
import reference_signer as rs  # noqa: E402

EMPTY_HASH = hashlib.sha256(b"").hexdigest()


def canonical_query(query):
    # The third line of a canonical request.
    return rs.simple_canonical_request("GET", "/", query).split("\n")[2]


def canonical_path(path):
    return rs.simple_canonical_request("GET", path, []).split("\n")[1]


class CanonicalForms(unittest.TestCase):
    def test_path(self):
        for path, expected in [("/", "/"), ("", ""), ("/a b/\u00fc", "/a%20b/%C3%BC"),
                               ("/x+y", "/x%2By"), ("/%41", "/%2541"),
                               ("/a~b_c-d.e", "/a~b_c-d.e"), ("/a?b=c&d", "/a%3Fb%3Dc%26d"),
                               ("/a//b/../c", "/a//b/../c")]:
            self.assertEqual(canonical_path(path), expected, path)

    def test_query(self):
        for query, expected in [
                ([], ""),
                ([("Version", "2020-06-01"), ("Action", "TranslateText")],
                 "Action=TranslateText&Version=2020-06-01"),
                ([("b", ["2", "1"]), ("a", "x y")], "a=x%20y&b=2&b=1"),
                ([("a", []), ("b", "1")], "b=1"),
                ([("a", "")], "a="),
                ([("k", "a/b+c=d&e*f~g")], "k=a%2Fb%2Bc%3Dd%26e%2Af~g"),
                ([("a", "1"), ("B", "2"), ("X-Date", "3"), ("_", "4")], "B=2&X-Date=3&_=4&a=1"),
                ([("\u00e9", "1"), ("~", "2")], "~=2&%C3%A9=1")]:
            self.assertEqual(canonical_query(query), expected, query)

    def test_url_signing_has_four_line_feeds_before_the_empty_body_hash(self):
        text = rs.simple_canonical_request("GET", "/", [("a", "1")])
        self.assertEqual(text, "GET\n/\na=1\n\n\n\n" + EMPTY_HASH)


class HeaderSigning(unittest.TestCase):
    def test_selection_and_host_port(self):
        headers = [("Host", "h:443"), ("Content-MD5", "no"), ("x-low", "no"), ("X-A", "1"),
                   ("X-a", "2"), ("User-Agent", "no")]
        text = rs.canonical_request("GET", "/", [], headers, b"")
        self.assertEqual(text, "GET\n/\n\nhost:h\nx-a:2\n\nhost;x-a\n" + EMPTY_HASH)
        for host, signed in [("h:80", "h"), ("h:8080", "h:8080"), ("h:443:9", "h"),
                             ("h:9:443", "h:9:443"), ("h", "h")]:
            self.assertIn("\nhost:%s\n" % signed,
                          rs.canonical_request("GET", "/", [], [("Host", host)], b""))

    def test_signing_key_chain_on_raw_bytes(self):
        key = hmac.new(b"sk", b"20261228", hashlib.sha256).digest()
        for element in (b"cn-north-1", b"translate", b"request"):
            key = hmac.new(key, element, hashlib.sha256).digest()
        self.assertEqual(rs.signing_key("sk", "20261228", "cn-north-1", "translate"), key)

    def test_authorization_layout(self):
        value = rs.authorization("AK", "SK", "r", "s", "POST", "", [], [("Host", "h")], b"{}",
                                 "20261228T120000Z")
        self.assertRegex(value, r"^HMAC-SHA256 Credential=AK/20261228/r/s/request, "
                                r"SignedHeaders=content-type;host;x-content-sha256;x-date, "
                                r"Signature=[0-9a-f]{64}$")


class UrlSigning(unittest.TestCase):
    def test_signed_query_keys(self):
        text = rs.sign_url_query("AK", "SK", "r", "s", "GET", "/",
                                 [("Action", "TranslateText"), ("Version", "2020-06-01")],
                                 "20261228T120000Z")
        keys = [pair.split("=")[0] for pair in text.split("&")]
        self.assertEqual(keys, ["Action", "Version", "X-Date", "X-NotSignBody", "X-Credential",
                                "X-Algorithm", "X-SignedHeaders", "X-SignedQueries",
                                "X-Signature"])
        self.assertIn("X-Credential=AK%2F20261228%2Fr%2Fs%2Frequest&", text)
        self.assertIn("X-SignedQueries=Action%3BVersion%3BX-Algorithm%3BX-Credential%3BX-Date%3B"
                      "X-NotSignBody%3BX-SignedHeaders%3BX-SignedQueries&", text)


class Vectors(unittest.TestCase):
    def test_vectors_on_disk_are_what_the_rules_give(self):
        folder = os.path.join(SOURCE_DIR, "tests", "data", "signing")
        self.assertEqual(rs._main(["reference_signer.py", "check", folder]), 0)


if __name__ == "__main__":
    unittest.main()
