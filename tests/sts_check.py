"""Outside check of minted temporary security tokens.

Runs tests/tools/mint_token (path in TRELVO_MINT_TOKEN) and takes each token apart with
independent means: Base64 and JSON of python3, the `openssl enc` command line for
AES-128-CBC, hashlib/hmac for the key and the signature, datetime for the RFC 3339 times.
"""

import base64
import datetime
import hashlib
import hmac
import json
import os
import re
import shlex
import subprocess
import tempfile
import unittest

MINT = os.environ.get("TRELVO_MINT_TOKEN", "")
# The Windows build runs under wine: TRELVO_LAUNCHER is the command that starts it.
LAUNCHER = shlex.split(os.environ.get("TRELVO_LAUNCHER", ""))
SOURCE_DIR = os.environ.get("TRELVO_SOURCE_DIR", "")

LONG_TERM_AK = "AKLTlong-term-id"
LONG_TERM_SK = "long-term s\u00e9cret/key"  # beyond ASCII: the key is the MD5 of its UTF-8

TOKEN_MEMBERS = ["AccessKeyID", "SecretAccessKey", "SessionToken", "ExpiredTime", "CurrentTime"]
INNER_MEMBERS = ["AccessKeyId", "ExpiredTime", "LTAccessKeyId", "PolicyString", "Signature",
                 "SignedSecretAccessKey"]


def source_constant(relative, name):
    with open(os.path.join(SOURCE_DIR, relative), encoding="utf-8") as f:
        match = re.search(name + r'\s*=\s*"([^"]*)"', f.read())
    if not match:
        raise AssertionError(f"{name} not found in {relative}")
    return match.group(1)


def openssl_decrypt(ciphertext, key):
    hex_key = key.hex()
    result = subprocess.run(
        ["openssl", "enc", "-d", "-aes-128-cbc", "-nopad", "-K", hex_key, "-iv", hex_key],
        input=ciphertext, capture_output=True, check=True)
    return result.stdout


@unittest.skipUnless(MINT and SOURCE_DIR, "TRELVO_MINT_TOKEN or TRELVO_SOURCE_DIR not set")
class MintedTokenTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.key_id_prefix = source_constant("onderacloud/base/Service.h", "TEMPORARY_KEY_ID_PREFIX")
        cls.session_prefix = source_constant("onderacloud/base/Service.h", "SESSION_TOKEN_PREFIX")
        cls.secret_wrap_key = source_constant("onderacloud/util/Util.h", "SECRET_KEY_AES_KEY")
        cls.home = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.home.cleanup()

    def mint(self, expire, *policy, tz="CST-8", expect_ok=True):
        env = {"PATH": os.environ.get("PATH", ""), "HOME": self.home.name, "TZ": tz,
               "ONDERA_ACCESSKEY": LONG_TERM_AK, "ONDERA_SECRETKEY": LONG_TERM_SK}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        result = subprocess.run([*LAUNCHER, MINT, str(expire), *policy], env=env, capture_output=True,
                                timeout=60)
        if not expect_ok:
            return result
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        token = json.loads(result.stdout, object_pairs_hook=lambda pairs: pairs)
        self.assertEqual([name for name, _ in token], TOKEN_MEMBERS)
        return dict(token)

    def inner_of(self, token):
        session = token["SessionToken"]
        self.assertEqual(session[:4], self.session_prefix)
        text = base64.b64decode(session[4:], validate=True).decode("ascii")
        pairs = json.loads(text, object_pairs_hook=lambda pairs: pairs)
        self.assertEqual([name for name, _ in pairs], INNER_MEMBERS)
        inner = dict(pairs)
        # The compact form: sorted keys, default escapes, every space removed.
        self.assertEqual(text, json.dumps(inner, sort_keys=True).replace(" ", ""))
        return inner, text

    def test_prefixes_have_their_forms(self):
        self.assertRegex(self.key_id_prefix, r"^[A-Z]{4}$")
        self.assertRegex(self.session_prefix, r"^[A-Z]{3}[0-9]$")
        self.assertEqual(len(self.secret_wrap_key.encode("ascii")), 16)

    def test_token_takes_apart(self):
        token = self.mint(3600)
        inner, _ = self.inner_of(token)
        key = hashlib.md5(LONG_TERM_SK.encode("utf-8")).digest()

        key_id = token["AccessKeyID"]
        self.assertEqual(key_id[:4], self.key_id_prefix)
        self.assertRegex(key_id[4:], r"^[A-Za-z0-9]{43}$")
        uuid_hex = base64.b64decode(key_id[4:] + "=").decode("ascii")
        self.assertRegex(uuid_hex, r"^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$")
        self.assertEqual(inner["AccessKeyId"], key_id)
        self.assertEqual(inner["LTAccessKeyId"], LONG_TERM_AK)
        self.assertEqual(inner["PolicyString"], "")

        secret = token["SecretAccessKey"]
        self.assertRegex(secret, r"^[A-Za-z0-9+/]{64}$")
        letters = openssl_decrypt(base64.b64decode(secret, validate=True),
                                  self.secret_wrap_key.encode("ascii"))
        self.assertEqual(letters[32:], b"\0" * 16)
        self.assertRegex(letters[:32].decode("ascii"), r"^[A-Za-z]{32}$")
        self.assertEqual(len(set(letters[:32])), 32)

        signed = inner["SignedSecretAccessKey"]
        self.assertEqual(len(signed), 108)
        self.assertTrue(signed.endswith("=") and not signed.endswith("=="))
        plain = openssl_decrypt(base64.b64decode(signed, validate=True), key)
        self.assertEqual(plain, secret.encode("ascii") + b"\0" * 16)

        sign_str = "|".join([inner["LTAccessKeyId"], inner["AccessKeyId"], str(inner["ExpiredTime"]),
                             inner["SignedSecretAccessKey"], inner["PolicyString"]])
        self.assertTrue(sign_str.endswith("|"))
        expected = hmac.new(key, sign_str.encode("utf-8"), hashlib.sha256).hexdigest()
        self.assertEqual(inner["Signature"], expected)

    def test_times_are_local_rfc3339_and_agree(self):
        for tz, offset in [("CST-8", "+08:00"), ("UTC0", "+00:00"), ("EST5", "-05:00"),
                           ("IST-5:30", "+05:30")]:
            with self.subTest(tz=tz):
                token = self.mint(3600, tz=tz)
                inner, _ = self.inner_of(token)
                for name in ("CurrentTime", "ExpiredTime"):
                    self.assertRegex(token[name], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")
                    self.assertTrue(token[name].endswith(offset), token[name])
                expires = datetime.datetime.fromisoformat(token["ExpiredTime"])
                issued = datetime.datetime.fromisoformat(token["CurrentTime"])
                self.assertIsInstance(inner["ExpiredTime"], int)
                self.assertEqual(inner["ExpiredTime"], int(expires.timestamp()))
                self.assertEqual(expires - issued, datetime.timedelta(seconds=3600))

    def test_lifetime_is_at_least_a_minute(self):
        for expire, lifetime in [(0, 60), (59, 60), (-100, 60), (60, 60), (61, 61)]:
            with self.subTest(expire=expire):
                token = self.mint(expire)
                issued = datetime.datetime.fromisoformat(token["CurrentTime"])
                inner, _ = self.inner_of(token)
                self.assertEqual(inner["ExpiredTime"] - int(issued.timestamp()), lifetime)

    def test_policy_strings(self):
        cases = [
            (["value", "{}"], "{}"),
            (["policy", "[]"], '{"Statement":[]}'),
            (["policy", '[["Allow", ["a b"], ["c"]]]'],
             '{"Statement":[{"Action":["ab"],"Effect":"Allow","Resource":["c"]}]}'),
            (["policy", '[["Deny", ["x"], ["y"]], {"z": 1, "a": [true, null]}]'],
             '{"Statement":[{"Action":["x"],"Effect":"Deny","Resource":["y"]},{"a":[true,null],"z":1}]}'),
            (["value", '{"k": "caf\u00e9"}'], '{"k":"caf\\u00e9"}'),
        ]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                inner, _ = self.inner_of(self.mint(3600, *arguments))
                self.assertEqual(inner["PolicyString"], expected)
        _, text = self.inner_of(self.mint(3600, "value", '{"k": "\u00e9"}'))
        self.assertIn('\\\\u00e9', text)

    def test_two_tokens_share_nothing_random(self):
        first, second = self.mint(3600), self.mint(3600)
        inner_first, _ = self.inner_of(first)
        inner_second, _ = self.inner_of(second)
        for name in ("AccessKeyID", "SecretAccessKey", "SessionToken"):
            self.assertNotEqual(first[name], second[name])
        self.assertNotEqual(inner_first["Signature"], inner_second["Signature"])

    def test_failures_report_without_secrets(self):
        for arguments in (["9223372036854775807"], ["3600", "value", "not json"]):
            with self.subTest(arguments=arguments):
                result = self.mint(*arguments, expect_ok=False)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                report = result.stderr.decode("utf-8", errors="replace")
                self.assertTrue(report.strip())
                self.assertNotIn(LONG_TERM_SK, report)


if __name__ == "__main__":
    unittest.main()
