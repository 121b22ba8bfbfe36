"""End-to-end tests of the translation action: the executable against the loopback reference
service (tools/reference_service.py), which checks every request's signature independently.
Each run gets a clean environment, a temporary HOME and its own settings file."""

import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

EXECUTABLE = os.environ["TRELVO_EXECUTABLE"]
# The Windows build runs under wine: TRELVO_LAUNCHER is the command that starts it. Its
# lines end in CR LF, and it sends nothing until its WinHTTP session is built.
LAUNCHER = shlex.split(os.environ.get("TRELVO_LAUNCHER", ""))
NL = b"\r\n" if LAUNCHER else b"\n"


def sends_requests(test):
    """Marks a test that reaches the reference service: under wine it needs the WinHTTP
    session, while the others stop before anything is sent."""
    test.sends_requests = True
    return test
SOURCE_DIR = os.environ.get("TRELVO_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TOOLS = os.path.join(SOURCE_DIR, "tools")
sys.path.insert(0, TOOLS)
import reference_service  # noqa: E402
import scramble  # noqa: E402

# Test keys only. The stored pair lives scrambled in the settings file; the other pair reaches
# the client library through the environment or $HOME/.ondera/config.
STORED_AK, STORED_SK = "AKLTe2eStoredAccessKey01", "c3RvcmVkLXNlY3JldC1lMmUtMDE="
OTHER_AK, OTHER_SK = "AKLTe2eOtherAccessKey02", "b3RoZXItc2VjcmV0LWUyZS0wMg=="
PLAIN_KEYS = [k.encode() for k in (STORED_AK, STORED_SK, OTHER_AK, OTHER_SK)]
SCRAMBLER_KEY = "E2eK3yForScrambling21"
REGION = "cn-north-1"
HASH_ERROR = b"hash error" + NL
PREVIOUS = b"previous content"


class ReferenceService:
    """tools/reference_service.py on a free loopback port, with a request log."""

    def __init__(self, folder, ak, sk):
        self.log_path = os.path.join(folder, "requests.jsonl")
        self.process, self.host = reference_service.start(
            folder, ak, sk, REGION, "--stall-seconds", "10", "--log", self.log_path)

    def clear_log(self):
        open(self.log_path, "w").close()

    def requests(self):
        with open(self.log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        reference_service.stop(self.process)


class Run:
    def __init__(self, done, output_file):
        self.status = done.returncode
        self.stdout = done.stdout
        self.stderr = done.stderr
        self.output = None
        if os.path.exists(output_file):
            with open(output_file, "rb") as f:
                self.output = f.read()


def request_input(source_text="Hello, world", hash_of=(STORED_AK, STORED_SK), **members):
    """The host's request object; `hash_of` is the key pair the hash is computed with."""
    document = {"sourceText": source_text, "sourceLan": "en", "targetLan": "zh", "region": REGION}
    if hash_of is not None:
        document["hash"] = scramble.request_hash(source_text, *hash_of)
    document.update(members)
    return document


class TranslationTestCase(unittest.TestCase):
    service_keys = (STORED_AK, STORED_SK)

    @classmethod
    def setUpClass(cls):
        cls._service_dir = tempfile.TemporaryDirectory(prefix="trelvo-service-")
        cls.service = ReferenceService(cls._service_dir.name, *cls.service_keys)

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls._service_dir.cleanup()

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="trelvo-e2e-")
        self.dir = self._dir.name
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.output_file = os.path.join(self.dir, "out.txt")
        self.settings_file = self.write_settings()
        self.service.clear_log()

    def tearDown(self):
        self._dir.cleanup()

    def write_settings(self, document=None, name="settings.json"):
        if document is None:
            document = scramble.settings_document(self.service.host, STORED_AK, STORED_SK, SCRAMBLER_KEY)
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(document if isinstance(document, str) else json.dumps(document))
        return path

    def environment(self, extra):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "LANG": "C.UTF-8",
               "TRELVO_SETTINGS": self.settings_file}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def translate(self, document, env=None, executable=EXECUTABLE, stdout=subprocess.PIPE):
        text = document if isinstance(document, str) else json.dumps(document)
        with open(self.output_file, "wb") as f:
            f.write(PREVIOUS)
        done = subprocess.run(
            [*LAUNCHER, executable, "--action", "ondera", "--inputJsonStr", text, "--outputFile", self.output_file],
            cwd=self.dir, env=self.environment(env or {}), stdout=stdout, stderr=subprocess.PIPE,
            timeout=60, check=False)
        run = Run(done, self.output_file)
        for key in PLAIN_KEYS:
            for where, content in (("stdout", run.stdout), ("stderr", run.stderr), ("file", run.output)):
                self.assertNotIn(key, content or b"", "a plain key in %s" % where)
        return run

    # Assertions on the roads of the failure tables.

    def assert_success(self, run):
        self.assertEqual(run.stderr, b"")
        self.assertEqual(run.status, 0)
        self.assertTrue(run.stdout.endswith(NL) and run.stdout.count(b"\n") == 1, run.stdout)
        self.assertEqual(run.output, run.stdout[:-len(NL)])
        text = run.output.decode("ascii")
        answer = json.loads(text)
        # The client writes the answer again with the default writer: python's own defaults.
        self.assertEqual(text, json.dumps(answer))
        self.assertEqual(len(self.service.requests()), 1)
        return answer

    def assert_hash_error(self, run):
        self.assertEqual((run.status, run.stdout, run.stderr), (2, HASH_ERROR, b""))
        self.assertEqual(run.output, PREVIOUS)
        self.assertEqual(self.service.requests(), [])

    def assert_error(self, run, *fragments, sent=0):
        self.assertEqual(run.status, 1, run.stderr)
        self.assertEqual(run.stdout, b"")
        self.assertEqual(run.output, PREVIOUS)
        for fragment in fragments:
            self.assertIn(fragment.encode(), run.stderr)
        self.assertEqual(len(self.service.requests()), sent)

    def sent_body(self):
        return self.service.requests()[0]["body"]


class Success(TranslationTestCase):
    @sends_requests
    def test_translation_reaches_stdout_and_file_and_is_signed_as_the_service_checks(self):
        answer = self.assert_success(self.translate(request_input()))
        self.assertEqual(answer["TranslationList"],
                         [{"Translation": "\u4f60\u597d\uff0c\u4e16\u754c", "DetectedSourceLanguage": "en"}])
        self.assertEqual(answer["ResponseMetadata"]["Region"], REGION)
        request = self.service.requests()[0]
        self.assertEqual(request["target"], "/?Action=TranslateText&Version=2020-06-01")
        self.assertEqual(request["body"],
                         '{"SourceLanguage": "en", "TargetLanguage": "zh", "TextList": ["Hello, world"]}')
        names = [name for name, _ in request["headers"]]
        for name in ("Content-Type", "Host", "User-Agent", "X-Date", "X-Content-Sha256"):
            self.assertIn(name, names)

    @sends_requests
    def test_non_ascii_text_is_hashed_over_utf8_and_sent_as_escapes(self):
        text = "Gr\u00fc\u00dfe, \u4e16\u754c \U0001f600"
        answer = self.assert_success(self.translate(request_input(text)))
        self.assertEqual(self.sent_body(),
                         '{"SourceLanguage": "en", "TargetLanguage": "zh", '
                         '"TextList": ["Gr\\u00fc\\u00dfe, \\u4e16\\u754c \\ud83d\\ude00"]}')
        self.assertEqual(answer["TranslationList"][0]["Translation"], "\u27e6zh\u27e7 " + text)

    @sends_requests
    def test_empty_source_text_passes_with_its_hash_and_sends_one_empty_text(self):
        self.assert_success(self.translate(request_input("")))
        self.assertTrue(self.sent_body().endswith('"TextList": [""]}'))

    @sends_requests
    def test_settings_beside_the_executable_serve_when_the_variable_is_absent(self):
        folder = os.path.join(self.dir, "install")
        os.mkdir(folder)
        executable = shutil.copy(EXECUTABLE, os.path.join(folder, "Trelvo_py"))
        shutil.move(self.settings_file, os.path.join(folder, "settings.json"))
        run = self.translate(request_input(), env={"TRELVO_SETTINGS": None}, executable=executable)
        self.assert_success(run)


class HashErrors(TranslationTestCase):
    def test_wrong_hashes_stop_with_hash_error_and_send_nothing(self):
        right = scramble.request_hash("Hello, world", STORED_AK, STORED_SK)
        cases = {
            "upper case": right.upper(),
            "a JSON number": 12345,
            "null": None,
            "one digit off": right[:-1] + ("0" if right[-1] != "0" else "1"),
            "with a blank": right + " ",
            "hash of the other pair": scramble.request_hash("Hello, world", OTHER_AK, OTHER_SK),
        }
        for name, value in cases.items():
            with self.subTest(name):
                self.service.clear_log()
                self.assert_hash_error(self.translate(request_input(hash=value)))

    def test_missing_hash_reads_as_zero_and_fails(self):
        self.assert_hash_error(self.translate(request_input(hash_of=None)))


class InputErrors(TranslationTestCase):
    def test_missing_or_non_text_source_text_fails_before_the_hash_test(self):
        for name, document in {
            "no sourceText, no hash": {"sourceLan": "en", "targetLan": "zh", "region": REGION},
            "sourceText a number": dict(request_input(), sourceText=7),
        }.items():
            with self.subTest(name):
                self.assert_error(self.translate(document), "sourceText", "computing the request hash")

    def test_missing_or_non_text_region_fails_at_signing_and_sends_nothing(self):
        document = request_input()
        del document["region"]
        for name, document in {"no region": document, "region a number": request_input(region=1),
                               "region a list": request_input(region=["cn-north-1"])}.items():
            with self.subTest(name):
                self.assert_error(self.translate(document), "TypeError")

    @sends_requests
    def test_missing_source_language_is_sent_as_zero_and_the_service_decides(self):
        document = request_input()
        del document["sourceLan"]
        run = self.translate(document)
        self.assert_error(run, "InvalidParameter", "SourceLanguage must be a language code", sent=1)
        self.assertEqual(self.sent_body(),
                         '{"SourceLanguage": 0, "TargetLanguage": "zh", "TextList": ["Hello, world"]}')


class ClosedStandardOutput(TranslationTestCase):
    """Standard output is a pipe whose reader has gone before the bridge writes."""

    def translate_to_closed_stdout(self, document):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            return self.translate(document, stdout=write_end)
        finally:
            os.close(write_end)

    def test_an_answer_that_cannot_be_delivered_is_a_reported_error(self):
        run = self.translate_to_closed_stdout(request_input())
        self.assertEqual(run.status, 1, run.stderr)
        self.assertIn(b"OSError: the result could not be written to standard output" + NL, run.stderr)
        self.assertEqual(len(self.service.requests()), 1)

    def test_hash_error_keeps_its_status(self):
        run = self.translate_to_closed_stdout(request_input(hash="0"))
        self.assertEqual((run.status, run.stderr), (2, b""))
        self.assertEqual(run.output, PREVIOUS)
        self.assertEqual(self.service.requests(), [])


class ServiceFaults(TranslationTestCase):
    def fault(self, name):
        return request_input("fault:" + name)

    @sends_requests
    def test_status_500_fails_with_the_response_text_in_the_report(self):
        self.assert_error(self.translate(self.fault("500")), '"Code": "InternalError"',
                          "scripted internal error", sent=1)

    @sends_requests
    def test_a_200_answer_that_is_not_json_fails(self):
        self.assert_error(self.translate(self.fault("not-json")), "JSONDecodeError", sent=1)

    @sends_requests
    def test_a_closed_connection_fails(self):
        self.assert_error(self.translate(self.fault("close")), sent=1)

    @sends_requests
    def test_a_stalled_answer_ends_with_a_time_out(self):
        started = time.monotonic()
        run = self.translate(self.fault("stall"))
        elapsed = time.monotonic() - started
        self.assert_error(run, sent=1)
        self.assertIn(b"timed out", run.stderr.lower())
        self.assertGreater(elapsed, 7.0)  # the 8 s read time-out, not an early give-up

    @sends_requests
    def test_a_signature_by_keys_the_service_does_not_hold_is_refused(self):
        for ak, sk, code in ((OTHER_AK, OTHER_SK, "InvalidAccessKey"),
                             (STORED_AK, OTHER_SK, "SignatureDoesNotMatch")):
            with self.subTest(code):
                self.service.clear_log()
                self.settings_file = self.write_settings(
                    scramble.settings_document(self.service.host, ak, sk, SCRAMBLER_KEY))
                self.assert_error(self.translate(request_input(hash_of=(ak, sk))), code, sent=1)


class BadSettings(TranslationTestCase):
    def good(self):
        return scramble.settings_document(self.service.host, STORED_AK, STORED_SK, SCRAMBLER_KEY)

    def test_bad_settings_fail_naming_the_file_and_the_member_and_send_nothing(self):
        without_secret = self.good()
        del without_secret["secretKey"]
        cases = {
            "missing file": (None, ["cannot open the file"]),
            "bad JSON": ('{"host": ', ["JSONDecodeError"]),
            "missing member": (without_secret, ['member "secretKey" is missing']),
            "non-text member": (dict(self.good(), host=8080), ['member "host" must be text']),
            "bad padding": (dict(self.good(), accessKey=self.good()["accessKey"].rstrip("=") + "A"),
                            ['decoding member "accessKey"']),
            "not ASCII": (dict(self.good(), secretKey="\u00e9\u00e9\u00e9\u00e9"), ['decoding member "secretKey"']),
            "bad scrambler key": (dict(self.good(), scramblerKey="short"), ['member "scramblerKey"']),
        }
        for number, (name, (document, fragments)) in enumerate(cases.items()):
            with self.subTest(name):
                self.settings_file = os.path.join(self.dir, "absent.json") if document is None \
                    else self.write_settings(document, name="settings-%d.json" % number)
                self.assert_error(self.translate(request_input()), self.settings_file, *fragments)

    def test_undecodable_utf8_in_a_scrambled_key_fails(self):
        import base64
        broken = base64.urlsafe_b64encode(b"\xff\xfe\xfd").decode()
        self.settings_file = self.write_settings(dict(self.good(), accessKey=broken))
        self.assert_error(self.translate(request_input()), 'decoding member "accessKey"', self.settings_file)

    @sends_requests
    def test_a_key_holding_a_line_break_never_reaches_the_wire_or_the_report(self):
        broken_key = "AKLTsplit\r\nX-Injected: 1"
        self.settings_file = self.write_settings(
            scramble.settings_document(self.service.host, broken_key, STORED_SK, SCRAMBLER_KEY))
        run = self.translate(request_input(hash_of=(broken_key, STORED_SK)))
        self.assert_error(run, "invalid value of header Authorization")
        self.assertNotIn(b"AKLTsplit", run.stderr)


class OtherSigningKeys(TranslationTestCase):
    """The service knows only the other pair: the client library signs with it while the
    request hash still uses the stored pair of the settings."""
    service_keys = (OTHER_AK, OTHER_SK)

    @sends_requests
    def test_environment_pair_signs_while_the_hash_uses_the_stored_pair(self):
        env = {"ONDERA_ACCESSKEY": OTHER_AK, "ONDERA_SECRETKEY": OTHER_SK}
        self.assert_success(self.translate(request_input(), env=env))
        self.service.clear_log()
        self.assert_hash_error(self.translate(request_input(hash_of=(OTHER_AK, OTHER_SK)), env=env))

    @sends_requests
    def test_credentials_file_signs_while_the_hash_uses_the_stored_pair(self):
        os.mkdir(os.path.join(self.home, ".ondera"))
        with open(os.path.join(self.home, ".ondera", "config"), "w", encoding="utf-8") as f:
            json.dump({"ak": OTHER_AK, "sk": OTHER_SK}, f)
        self.assert_success(self.translate(request_input()))

    def test_a_malformed_credentials_file_fails_and_sends_nothing(self):
        os.mkdir(os.path.join(self.home, ".ondera"))
        with open(os.path.join(self.home, ".ondera", "config"), "w", encoding="utf-8") as f:
            f.write('{"ak": ')
        self.assert_error(self.translate(request_input()), "JSONDecodeError")

    @sends_requests
    def test_without_another_source_the_stored_pair_signs_and_is_refused(self):
        self.assert_error(self.translate(request_input()), "InvalidAccessKey", sent=1)


class KeyReports(TranslationTestCase):
    """Keys that cannot be used end in a report that names the fault and what was being done,
    and holds no byte, no position and no part of a key."""
    BAD_SECRET = b"SKsecretpart\xffsecrettail"
    BAD_ACCESS = b"AKLTaccesspart\xffaccesstail"
    KEY_PARTS = [b"SKsecretpart", b"secrettail", b"AKLTaccesspart", b"accesstail", b"\xff"]
    WHERE_WORDS = [b"position", b"column", b"(char", b"at byte", b"0xff", b"offset"]

    def write_config(self, content):
        os.makedirs(os.path.join(self.home, ".ondera"), exist_ok=True)
        with open(os.path.join(self.home, ".ondera", "config"), "wb") as f:
            f.write(content)

    def test_reports_of_unusable_keys_hold_no_key_byte_and_no_position(self):
        import base64
        not_utf8 = base64.urlsafe_b64encode(b"\xff\xfeAKLTaccesspart").decode()
        cases = {
            "environment secret key": (
                {"ONDERA_ACCESSKEY": OTHER_AK, "ONDERA_SECRETKEY": self.BAD_SECRET}, None, None,
                ["the secret key is not valid UTF-8", "signing key"]),
            "environment access key": (
                {"ONDERA_ACCESSKEY": self.BAD_ACCESS, "ONDERA_SECRETKEY": OTHER_SK}, None, None,
                ["the access key is not valid UTF-8"]),
            "credentials file not UTF-8": (
                {}, b'{"ak": "AKLTaccesspart", "sk": "' + self.BAD_SECRET + b'"}', None,
                ["the credentials file is not valid JSON", "while reading credentials file"]),
            "credentials file syntax": (
                {}, b'{"ak": "AKLTaccesspart" "sk": "secrettail"}', None,
                ["the credentials file is not valid JSON", "while reading credentials file"]),
            "scrambled key not UTF-8": (
                {}, None, {"accessKey": not_utf8},
                ["the scrambled text does not decode to UTF-8", 'decoding member "accessKey"']),
        }
        if LAUNCHER:  # Windows hands environment values and the credentials file over as text
            for name in ("environment secret key", "environment access key", "credentials file not UTF-8"):
                del cases[name]
        for number, (name, (env, config, settings, fragments)) in enumerate(cases.items()):
            with self.subTest(name):
                self.service.clear_log()
                if config is not None:
                    self.write_config(config)
                elif os.path.exists(os.path.join(self.home, ".ondera", "config")):
                    os.remove(os.path.join(self.home, ".ondera", "config"))
                document = scramble.settings_document(self.service.host, STORED_AK, STORED_SK,
                                                      SCRAMBLER_KEY)
                document.update(settings or {})
                self.settings_file = self.write_settings(document, name="settings-%d.json" % number)
                run = self.translate(request_input(), env=env)
                self.assert_error(run, *fragments)
                for forbidden in self.KEY_PARTS + self.WHERE_WORDS:
                    self.assertNotIn(forbidden, run.stderr)

    @unittest.skipIf(LAUNCHER, "core limits are POSIX's; the Windows guard is tested in process_guard_test")
    def test_the_bridge_runs_with_core_dumps_off(self):
        """While it waits on a stalled answer, the bridge's core size limit is 0."""
        environment = self.environment({})
        process = subprocess.Popen(
            [EXECUTABLE, "--action", "ondera", "--inputJsonStr", json.dumps(request_input("fault:stall"))],
            cwd=self.dir, env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 5
            while not self.service.requests() and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(len(self.service.requests()), 1, "the bridge never sent its request")
            with open("/proc/%d/limits" % process.pid, encoding="ascii") as f:
                limits = [line.split() for line in f if line.startswith("Max core file size")]
            self.assertEqual(limits, [["Max", "core", "file", "size", "0", "0", "bytes"]])
        finally:
            process.kill()
            process.wait(timeout=10)


if __name__ == "__main__":
    unittest.main()
