"""End-to-end tests of the bridge's command line, dispatch and output, on every road that
does not need a translation: help, rejected arguments, empty options, input text errors,
unserved actions and the output file."""

import os
import shlex
import subprocess
import tempfile
import unittest

EXECUTABLE = os.environ["TRELVO_EXECUTABLE"]
# The Windows build runs under wine: TRELVO_LAUNCHER is the command that starts it.
LAUNCHER = shlex.split(os.environ.get("TRELVO_LAUNCHER", ""))
# Both standard streams end their lines as the platform does: CR LF on Windows.
NL = b"\r\n" if LAUNCHER else b"\n"
WINDOWS = bool(LAUNCHER)
EMPTY_MESSAGE = b"action or inputJsonStr cannot be empty" + NL


class Run:
    """One run of the executable in its own fresh working folder."""

    def __init__(self, args, workdir, stdout=subprocess.PIPE):
        done = subprocess.run([*LAUNCHER, EXECUTABLE, *args], cwd=workdir, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=30, check=False)
        self.status = done.returncode
        self.stdout = done.stdout
        self.stderr = done.stderr


class BridgeTestCase(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="trelvo-cli-")
        self.workdir = self._dir.name
        self.out = os.path.join(self.workdir, "out.txt")

    def tearDown(self):
        self._dir.cleanup()

    def run_bridge(self, *args, **kwargs):
        return Run(list(args), self.workdir, **kwargs)

    def read_out(self):
        with open(self.out, "rb") as f:
            return f.read()

    def assert_error_report(self, run, *fragments):
        self.assertEqual(run.status, 1, run.stderr)
        self.assertTrue(run.stderr.startswith(b"Trelvo_py: error: "), run.stderr)
        for fragment in fragments:
            self.assertIn(fragment, run.stderr)


class HelpAndRejectedArguments(BridgeTestCase):
    def test_help_prints_usage_description_and_options_and_touches_no_file(self):
        for flag in ("-h", "--help", "--he"):
            with self.subTest(flag=flag):
                run = self.run_bridge("--outputFile", self.out, flag, "--action", "x")
                self.assertEqual(run.status, 0)
                self.assertEqual(run.stderr, b"")
                self.assertTrue(run.stdout.startswith(b"usage: Trelvo_py [-h]"), run.stdout)
                self.assertIn(b"Runs one request of the desktop translation app", run.stdout)
                for option in (b"--action", b"--inputJsonStr", b"--outputFile"):
                    self.assertIn(option, run.stdout)
                self.assertEqual(run.stdout.count(NL), run.stdout.count(b"\n"))  # every line
                self.assertFalse(os.path.exists(self.out))

    def test_rejected_arguments_give_usage_and_error_on_stderr_and_status_2(self):
        cases = [
            (["stray"], b"unrecognized arguments: stray"),
            (["--bogus", "1"], b"unrecognized arguments: --bogus 1"),
            (["--bogus=1"], b"unrecognized arguments: --bogus=1"),
            (["-x"], b"unrecognized arguments: -x"),
            (["--", "--action", "x"], b"unrecognized arguments: --action x"),
            (["--inputJsonStr", "{}", "--action"], b"argument --action: expected one argument"),
            (["--help=yes"], b"argument -h/--help: ignored explicit argument"),
        ]
        for args, error in cases:
            with self.subTest(args=args):
                run = self.run_bridge("--outputFile", self.out, "--action", "x",
                                      "--inputJsonStr", "{}", *args)
                self.assertEqual(run.status, 2)
                self.assertEqual(run.stdout, b"")
                self.assertTrue(run.stderr.startswith(b"usage: Trelvo_py "), run.stderr)
                self.assertIn(NL + b"Trelvo_py: error: " + error + NL, run.stderr)
                self.assertFalse(os.path.exists(self.out))


class EmptyOptions(BridgeTestCase):
    def test_empty_action_or_input_stops_with_one_message_and_status_2(self):
        cases = [
            ["--action", "ondera"],
            ["--inputJsonStr", "{}"],
            [],
            ["--action", "", "--inputJsonStr", "{}"],
            ["--action=ondera", "--inputJsonStr="],
            ["--action=", "--inputJsonStr=not json"],  # the emptiness test comes before parsing
        ]
        for args in cases:
            with self.subTest(args=args):
                run = self.run_bridge("--outputFile", self.out, *args)
                self.assertEqual(run.status, 2)
                self.assertEqual(run.stdout, EMPTY_MESSAGE)
                self.assertEqual(run.stderr, b"")
                self.assertFalse(os.path.exists(self.out))

    def test_blank_action_is_not_empty(self):
        run = self.run_bridge("--action", " ", "--inputJsonStr", " {} ")
        self.assertEqual((run.status, run.stdout, run.stderr), (0, NL, b""))


class OptionSyntax(BridgeTestCase):
    def test_joined_separate_and_prefixed_spellings_are_the_same(self):
        spellings = [
            ["--action", "x", "--inputJsonStr", "{}", "--outputFile", "out.txt"],
            ["--action=x", "--inputJsonStr={}", "--outputFile=out.txt"],
            ["--act", "x", "--inp={}", "--o", "out.txt"],
            ["--outputFile", "out.txt", "--inputJsonStr", "{}", "--action", "x"],
        ]
        for args in spellings:
            with self.subTest(args=args):
                with open(self.out, "wb") as f:
                    f.write(b"stale")
                run = self.run_bridge(*args)
                self.assertEqual((run.status, run.stdout, run.stderr), (0, NL, b""))
                self.assertEqual(self.read_out(), b"")

    def test_a_repeated_option_keeps_its_last_value(self):
        first = os.path.join(self.workdir, "first.txt")
        run = self.run_bridge("--action", "ondera", "--action", "other",
                              "--inputJsonStr", "not json", "--inputJsonStr", "{}",
                              "--outputFile", first, "--outputFile", self.out)
        self.assertEqual((run.status, run.stdout, run.stderr), (0, NL, b""))
        self.assertFalse(os.path.exists(first))
        self.assertEqual(self.read_out(), b"")


class InputText(BridgeTestCase):
    def test_invalid_json_ends_with_status_1_for_any_action(self):
        texts = [b"not json", b"{", b'{"a": 1,}', b"{} {}", b"\xef\xbb\xbf{}"]
        if not WINDOWS:  # a Windows command line is wide text: it holds no invalid UTF-8
            texts.append(b'{"a": "\xff"}')
        for action in ("ondera", "x"):
            for text in texts:
                with self.subTest(action=action, text=text):
                    run = self.run_bridge(b"--action", action.encode(), b"--inputJsonStr", text,
                                          b"--outputFile", self.out.encode())
                    self.assert_error_report(run, b"while parsing --inputJsonStr" + NL)
                    self.assertEqual(run.stdout, b"")
                    self.assertFalse(os.path.exists(self.out))

    def test_json_that_is_not_an_object_gives_no_input_map(self):
        for text in ('"text"', "1", "2.5", "true", "false", "null", "[]", '[["a", 1]]'):
            with self.subTest(text=text):
                run = self.run_bridge("--action", "x", "--inputJsonStr", text,
                                      "--outputFile", self.out)
                self.assert_error_report(run, b"TypeError: ", b"while parsing --inputJsonStr" + NL)
                self.assertEqual(run.stdout, b"")
                self.assertFalse(os.path.exists(self.out))


class DispatchAndOutput(BridgeTestCase):
    def test_unserved_actions_print_an_empty_line_and_empty_the_file(self):
        for action in ("x", "Ondera", "ONDERA", "ondera "):
            with self.subTest(action=action):
                with open(self.out, "wb") as f:
                    f.write(b"previous answer")
                run = self.run_bridge("--action", action, "--inputJsonStr", '{"a": [1, 2]}',
                                      "--outputFile", self.out)
                self.assertEqual((run.status, run.stdout, run.stderr), (0, NL, b""))
                self.assertEqual(self.read_out(), b"")

    def test_empty_output_file_name_writes_no_file(self):
        run = self.run_bridge("--action", "x", "--inputJsonStr", "{}", "--outputFile", "")
        self.assertEqual((run.status, run.stdout, run.stderr), (0, NL, b""))
        self.assertEqual(os.listdir(self.workdir), [])

    def test_relative_output_file_is_in_the_working_folder(self):
        run = self.run_bridge("--action", "x", "--inputJsonStr", "{}", "--outputFile", "rel.txt")
        self.assertEqual(run.status, 0)
        self.assertEqual(os.listdir(self.workdir), ["rel.txt"])

    def test_output_file_that_cannot_be_written_is_an_error_after_the_result(self):
        cases = [
            (os.path.join(self.workdir, "missing", "out.txt"), b"No such file or directory"),
            # Windows refuses to open a folder for writing as access denied.
            (self.workdir, b"Permission denied" if WINDOWS else b"Is a directory"),
        ]
        for path, reason in cases:
            with self.subTest(path=path):
                run = self.run_bridge("--action", "x", "--inputJsonStr", "{}",
                                      "--outputFile", path)
                self.assertEqual(run.stdout, NL)
                self.assert_error_report(run, b"OSError: " + reason,
                                         b"while writing output file " + path.encode() + NL)

    def test_standard_output_that_cannot_be_written_is_an_error(self):
        with open("/dev/full", "wb") as full:
            run = self.run_bridge("--action", "x", "--inputJsonStr", "{}", stdout=full)
        self.assert_error_report(run, b"OSError: ")


class ClosedStandardOutput(BridgeTestCase):
    """Standard output is a pipe whose reader has gone before the bridge writes."""

    def run_with_closed_stdout(self, *args):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            return self.run_bridge(*args, stdout=write_end)
        finally:
            os.close(write_end)

    def test_a_result_that_cannot_be_delivered_is_a_reported_error(self):
        run = self.run_with_closed_stdout("--action", "x", "--inputJsonStr", "{}",
                                          "--outputFile", self.out)
        self.assert_error_report(run, b"OSError: the result could not be written to standard output" + NL)

    def test_orderly_stops_keep_their_status_instead_of_dying_by_signal(self):
        cases = [
            (["--action", "x"], 2),
            (["--bogus"], 2),
        ]
        for args, status in cases:
            with self.subTest(args=args):
                run = self.run_with_closed_stdout(*args)
                self.assertEqual(run.status, status, run.stderr)


if __name__ == "__main__":
    unittest.main()
