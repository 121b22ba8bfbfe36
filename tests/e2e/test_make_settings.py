"""End-to-end tests of `tools/scramble.py make-settings`: the files it writes are read by the
executable against the loopback reference service, which only answers requests signed with
the keys that were piped in; bad input is refused, named and leaves nothing behind."""

import json
import os
import pty
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import termios
import unittest

EXECUTABLE = os.environ["TRELVO_EXECUTABLE"]
SOURCE_DIR = os.environ.get("TRELVO_SOURCE_DIR",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TOOLS = os.path.join(SOURCE_DIR, "tools")
sys.path.insert(0, TOOLS)
import make_settings  # noqa: E402
import reference_service  # noqa: E402
import scramble  # noqa: E402

# Test keys only, known to the reference service of these tests.
ACCESS_KEY, SECRET_KEY = "AKLTmakeSettingsAccess01", "bWFrZS1zZXR0aW5ncy1zZWNyZXQtMDE="
PIPED_KEYS = ("%s\n%s\n" % (ACCESS_KEY, SECRET_KEY)).encode()
# Every run is checked for these; the bad keys of the error table hold the first one.
SECRETS = [ACCESS_KEY.encode(), SECRET_KEY.encode(), b"AKLTbad"]
REGION = "cn-north-1"
SOURCE_TEXT = "Hello, world"
MEMBERS = ["host", "accessKey", "secretKey", "scramblerKey"]


class Run:
    def __init__(self, status, stdout, stderr):
        self.status, self.stdout, self.stderr = status, stdout, stderr


class MakeSettingsTestCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._service_dir = tempfile.TemporaryDirectory(prefix="trelvo-service-")
        cls.service, cls.host = reference_service.start(cls._service_dir.name, ACCESS_KEY, SECRET_KEY, REGION)

    @classmethod
    def tearDownClass(cls):
        reference_service.stop(cls.service)
        cls._service_dir.cleanup()

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="trelvo-make-settings-")
        self.dir = self._dir.name
        self.out = os.path.join(self.dir, "out")
        os.mkdir(self.out)
        self.target = os.path.join(self.out, "settings.json")

    def tearDown(self):
        self._dir.cleanup()

    def environment(self, extra=None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir, "LANG": "C.UTF-8"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env.update(extra or {})
        return {k: v for k, v in env.items() if v is not None}

    def make_settings(self, *args, keys=PIPED_KEYS, env=None, tools=TOOLS):
        # umask 0: the file's mode must not depend on a careful umask.
        done = subprocess.run([sys.executable, os.path.join(tools, "scramble.py"), "make-settings", *args],
                              input=keys, cwd=self.dir, env=self.environment(env), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30, check=False, umask=0)
        for secret in SECRETS:
            self.assertNotIn(secret, done.stdout, "a key on standard output")
            self.assertNotIn(secret, done.stderr, "a key on standard error")
        return Run(done.returncode, done.stdout, done.stderr)

    def translate(self, settings_file, executable=EXECUTABLE):
        """One request through the executable, hashed with the keys given to make-settings."""
        document = {"sourceText": SOURCE_TEXT, "sourceLan": "en", "targetLan": "zh", "region": REGION,
                    "hash": scramble.request_hash(SOURCE_TEXT, ACCESS_KEY, SECRET_KEY)}
        return subprocess.run([executable, "--action", "ondera", "--inputJsonStr", json.dumps(document)],
                              cwd=self.dir, env=self.environment({"TRELVO_SETTINGS": settings_file}),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, check=False)

    def assert_written(self, run, path, named=None):
        """A private settings document at `path` that the executable decodes to the keys given."""
        self.assertEqual((run.status, run.stderr), (0, b""), run.stderr)
        self.assertEqual(run.stdout, b"wrote %s\n" % (named or path).encode())
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        with open(path, "rb") as f:
            content = f.read()
        for secret in SECRETS:
            self.assertNotIn(secret, content, "a key in the clear in the file")
        document = json.loads(content)
        self.assertEqual(list(document), MEMBERS)
        self.assertEqual(document["host"], self.host)
        self.assertRegex(document["scramblerKey"], r"\A[A-Za-z0-9]{21}\Z")
        return document

    def assert_translates(self, settings_file, executable=EXECUTABLE):
        done = self.translate(settings_file, executable)
        self.assertEqual((done.returncode, done.stderr), (0, b""), done.stderr)
        answer = json.loads(done.stdout)
        self.assertEqual(answer["TranslationList"][0]["Translation"], "\u4f60\u597d\uff0c\u4e16\u754c")

    def assert_refused(self, run, status, fragment):
        self.assertEqual(run.status, status, run.stderr)
        self.assertEqual(run.stdout, b"")
        self.assertTrue(run.stderr.startswith(b"scramble.py make-settings: error: "), run.stderr)
        self.assertIn(fragment.encode(), run.stderr)


class Written(MakeSettingsTestCase):
    def test_piped_keys_give_a_private_file_the_executable_decodes_to_those_keys(self):
        cases = {
            "line feeds": PIPED_KEYS,
            "carriage return and line feed": PIPED_KEYS.replace(b"\n", b"\r\n"),
            "no line end after the secret key": PIPED_KEYS[:-1],
            "lines after the keys are not read": PIPED_KEYS + b"not a key\n",
        }
        for name, keys in cases.items():
            with self.subTest(name):
                path = os.path.join(self.out, name.replace(" ", "-") + ".json")
                self.assert_written(self.make_settings(self.host, "--output", path, keys=keys), path)
                self.assert_translates(path)

    def test_two_runs_draw_different_scrambler_keys(self):
        documents = []
        for name in ("first.json", "second.json"):
            path = os.path.join(self.out, name)
            documents.append(self.assert_written(self.make_settings(self.host, "--output=" + path), path))
            self.assert_translates(path)
        self.assertNotEqual(documents[0]["scramblerKey"], documents[1]["scramblerKey"])
        self.assertNotEqual(documents[0]["accessKey"], documents[1]["accessKey"])

    def test_without_output_the_file_goes_where_the_executable_reads_it(self):
        named = os.path.join(self.dir, "named.json")
        self.assert_written(self.make_settings(self.host, env={"TRELVO_SETTINGS": named}), named)

        # A copy of the tools in a tree of their own, so the file beside build/Trelvo_py is
        # written there and not in the source tree.
        tree = os.path.join(self.dir, "tree")
        os.makedirs(os.path.join(tree, "build"))
        tools = shutil.copytree(TOOLS, os.path.join(tree, "tools"))
        beside = os.path.join(tree, "build", "settings.json")
        self.assert_written(self.make_settings(self.host, env={"TRELVO_SETTINGS": ""}, tools=tools), beside)
        executable = shutil.copy(EXECUTABLE, os.path.join(tree, "build", "Trelvo_py"))
        self.assert_translates(None, executable)

    def test_output_wins_over_the_variable(self):
        named = os.path.join(self.dir, "named.json")
        run = self.make_settings(self.host, "--output", self.target, env={"TRELVO_SETTINGS": named})
        self.assert_written(run, self.target)
        self.assertFalse(os.path.exists(named))

    def test_keys_typed_at_a_terminal_are_not_echoed_and_echo_comes_back(self):
        master, slave = pty.openpty()
        try:
            process = subprocess.Popen(
                [sys.executable, os.path.join(TOOLS, "scramble.py"), "make-settings", self.host,
                 "--output", self.target], stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                cwd=self.dir, env=self.environment())
            os.close(slave)
            slave = None
            prompts = b""
            for prompt, key in ((b"Access key: ", ACCESS_KEY), (b"Secret key: ", SECRET_KEY)):
                prompts += read_until(process.stderr, prompt)
                os.write(master, key.encode() + b"\n")
            stdout, stderr = process.communicate(timeout=30)
            run = Run(process.returncode, stdout, b"")
            self.assertEqual(prompts + stderr, b"Access key: \nSecret key: \n")
            self.assert_written(run, self.target)
            self.assert_translates(self.target)
            self.assertTrue(termios.tcgetattr(master)[3] & termios.ECHO, "echo left off")
            echoed = read_available(master)
            for secret in SECRETS:
                self.assertNotIn(secret, echoed, "a key echoed on the terminal")
        finally:
            os.close(master)
            if slave is not None:
                os.close(slave)


def read_until(stream, wanted, seconds=30):
    seen = b""
    while not seen.endswith(wanted):
        ready, _, _ = select.select([stream], [], [], seconds)
        chunk = os.read(stream.fileno(), 1) if ready else b""
        if not chunk:
            raise AssertionError("no %r on standard error; got %r" % (wanted, seen))
        seen += chunk
    return seen


def read_available(fd):
    data = b""
    while select.select([fd], [], [], 0.2)[0]:
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the terminal's other side is closed
            break
        if not chunk:
            break
        data += chunk
    return data


class Refused(MakeSettingsTestCase):
    def assert_nothing_left(self):
        self.assertEqual(os.listdir(self.out), [])

    def test_bad_keys_fail_naming_the_key_and_write_nothing(self):
        cases = {
            "empty access key": (b"\n" + SECRET_KEY.encode() + b"\n", "the access key is empty"),
            "empty secret key": (ACCESS_KEY.encode() + b"\n\n", "the secret key is empty"),
            "carriage return inside a key": (b"AKLTbad\rkey\n" + SECRET_KEY.encode() + b"\n",
                                             "the access key holds a control character"),
            "NUL inside a key": (ACCESS_KEY.encode() + b"\nAKLTbad\0key\n", "the secret key holds a control character"),
            "no input at all": (b"", "the input ended before the access key"),
            "input ends after one key": (ACCESS_KEY.encode() + b"\n", "the input ended before the secret key"),
            "not UTF-8": (b"AKLTbad\xff\n" + SECRET_KEY.encode() + b"\n", "the access key is not UTF-8 text"),
            "a character the scrambled form cannot carry": ("AKLTbad\u4e16\nx\n".encode(),
                                                            "the access key holds a character above U+00FF"),
            "a line without end": (b"AKLTbad" * 1000, "the access key is longer than 4096 bytes"),
        }
        for name, (keys, fragment) in cases.items():
            with self.subTest(name):
                self.assert_refused(self.make_settings(self.host, "--output", self.target, keys=keys), 1, fragment)
                self.assert_nothing_left()

    def test_bad_hosts_fail_before_any_key_is_read(self):
        cases = {
            "": "the host is empty",
            "http://127.0.0.1:8080": "the host holds a scheme",
            "127.0.0.1:8080/api": "the host holds a path",
            "translate example.net": "the host holds white space",
            "translate.example.net\n": "the host holds white space",
            "tr\u00e4nslate.example.net": "the host holds a character outside ASCII",
            "translate.example.net:": "the host must be a name",
            "translate_example.net": "the host must be a name",
            "translate.example.net:0": "the host's port must be between 1 and 65535",
            "translate.example.net:65536": "the host's port must be between 1 and 65535",
        }
        for host, fragment in cases.items():
            with self.subTest(host=host):
                self.assert_refused(self.make_settings(host, "--output", self.target), 1, fragment)
                self.assert_nothing_left()

    def test_hosts_of_every_allowed_form_are_written(self):
        for number, host in enumerate(("localhost", "translate.example.net:8080", "10.0.0.1", "[::1]:8080")):
            with self.subTest(host=host):
                path = os.path.join(self.out, "%d.json" % number)
                run = self.make_settings(host, "--output", path)
                self.assertEqual((run.status, run.stderr), (0, b""), run.stderr)
                with open(path, encoding="ascii") as f:
                    self.assertEqual(json.load(f)["host"], host)

    def test_rejected_command_lines_end_with_status_2_and_never_repeat_an_argument(self):
        cases = {
            "no HOST": ([], "the HOST is missing"),
            "keys as arguments": ([self.host, ACCESS_KEY, SECRET_KEY], "never from arguments"),
            "an unknown option": ([self.host, "--secret-key=AKLTbad"], "argument 2 is not an option"),
            "--output without a PATH": ([self.host, "--output"], "--output needs a PATH"),
            "an empty --output": ([self.host, "--output="], "--output needs a PATH that is not empty"),
        }
        for name, (args, fragment) in cases.items():
            with self.subTest(name):
                run = self.make_settings(*args)
                self.assert_refused(run, 2, fragment)
                self.assertIn(b"usage: scramble.py make-settings HOST", run.stderr)
                self.assert_nothing_left()

    def test_folders_that_cannot_be_written_fail_and_leave_nothing(self):
        a_file = os.path.join(self.out, "a-file")
        cases = {
            "a missing folder": os.path.join(self.out, "absent", "settings.json"),
            "a file in place of the folder": os.path.join(a_file, "settings.json"),
            "a kernel folder that takes no files": "/sys/trelvo-settings.json",
        }
        for name, target in cases.items():
            with self.subTest(name):
                with open(a_file, "w"):
                    pass
                self.assert_refused(self.make_settings(self.host, "--output", target), 1, "cannot write in folder")
                self.assertEqual(os.listdir(self.out), ["a-file"])
                os.unlink(a_file)
        self.assertFalse(os.path.exists(cases["a kernel folder that takes no files"]))

    @unittest.skipIf(os.geteuid() == 0, "the folder's mode does not bind root")
    def test_a_read_only_folder_fails_and_leaves_nothing(self):
        os.chmod(self.out, 0o500)
        try:
            self.assert_refused(self.make_settings(self.host, "--output", self.target), 1, "cannot write in folder")
        finally:
            os.chmod(self.out, 0o700)
        self.assert_nothing_left()

    def test_a_failure_after_the_temporary_file_leaves_nothing(self):
        os.mkdir(self.target)  # --force cannot put a file in place of a folder
        self.assert_refused(self.make_settings(self.host, "--output", self.target, "--force"), 1,
                            "cannot write %s" % self.target)
        self.assertEqual(os.listdir(self.out), ["settings.json"])
        self.assertEqual(os.listdir(self.target), [])


class Existing(MakeSettingsTestCase):
    PREVIOUS = b'{"host": "previous"}\n'

    def setUp(self):
        super().setUp()
        with open(self.target, "wb") as f:
            f.write(self.PREVIOUS)
        os.chmod(self.target, 0o644)

    def test_an_existing_file_is_kept_without_force(self):
        self.assert_refused(self.make_settings(self.host, "--output", self.target), 1,
                            "%s exists and is kept; give --force to replace it" % self.target)
        with open(self.target, "rb") as f:
            self.assertEqual(f.read(), self.PREVIOUS)
        self.assertEqual(os.listdir(self.out), ["settings.json"])

    def test_a_file_that_appears_after_the_check_is_kept_too(self):
        # The check before the keys are read cannot see a file made while they are typed;
        # the final step must refuse it on its own.
        with self.assertRaisesRegex(make_settings.InputError, "exists and is kept"):
            make_settings.write_private(self.target, b"{}", force=False)
        with open(self.target, "rb") as f:
            self.assertEqual(f.read(), self.PREVIOUS)
        self.assertEqual(os.listdir(self.out), ["settings.json"])

    def test_force_replaces_it_with_a_private_file(self):
        self.assert_written(self.make_settings(self.host, "--output", self.target, "--force"), self.target)
        self.assert_translates(self.target)
        self.assertEqual(os.listdir(self.out), ["settings.json"])


if __name__ == "__main__":
    unittest.main()
