"""Differential test of the JSON layer against python's json module.

The oracle for a document (bytes) is json.dumps(json.loads(doc.decode('utf-8'))): our reader
must fail exactly where python fails (at the same character position for a syntax error)
and otherwise our writer must give the same text. The tool json_roundtrip answers a batch of
documents in one process.

Known divergence: python refuses integers of more than 4300 digits by default; we read them
exactly. The oracle lifts python's limit, and the generated integers stay shorter anyway.
"""

import json
import os
import random
import re
import shlex
import struct
import subprocess
import sys
import unittest

TOOL = os.environ.get("TRELVO_JSON_ROUNDTRIP")
# The Windows build runs under wine: TRELVO_LAUNCHER is the command that starts it.
LAUNCHER = shlex.split(os.environ.get("TRELVO_LAUNCHER", ""))
SHARED = os.environ.get("TRELVO_SHARED_DIR", "")
SUITE = os.path.join(SHARED, "testdata", "JSONTestSuite")

if hasattr(sys, "set_int_max_str_digits"):
    sys.set_int_max_str_digits(0)


def oracle(doc, sort_keys=False):
    """('ok', text) or ('error', character position or None when python has none)."""
    try:
        return ("ok", json.dumps(json.loads(doc.decode("utf-8")), sort_keys=sort_keys))
    except json.JSONDecodeError as e:
        return ("error", e.pos)
    except (UnicodeDecodeError, RecursionError):
        return ("error", None)


def ours(docs, sort_keys=False):
    """Our answer for each document: ('ok', text) or ('error', message)."""
    frames = b"".join(b"%d\n" % len(d) + d for d in docs)
    args = [*LAUNCHER, TOOL] + (["--sort-keys"] if sort_keys else []) + ["--batch"]
    done = subprocess.run(args, input=frames, stdout=subprocess.PIPE, check=True)
    out, at, answers = done.stdout, 0, []
    while at < len(out):
        newline = out.index(b"\n", at)
        status, length = out[at:newline].split(b" ")
        start = newline + 1
        end = start + int(length)
        answers.append((status.decode(), out[start:end].decode("utf-8")))
        at = end + 1
    return answers


class DifferentialCase(unittest.TestCase):
    def assert_same_as_python(self, named_docs, sort_keys=False):
        answers = ours([doc for _, doc in named_docs], sort_keys)
        self.assertEqual(len(answers), len(named_docs))
        mismatches = []
        for (name, doc), (status, text) in zip(named_docs, answers):
            expected_status, expected = oracle(doc, sort_keys)
            if status != expected_status:
                mismatches.append((name, doc[:200], expected_status, expected, status, text))
            elif status == "ok" and text != expected:
                mismatches.append((name, doc[:200], "text", expected, "ours", text))
            elif status == "error" and expected is not None:
                if f"(char {expected})" not in text:
                    mismatches.append((name, doc[:200], "error at char", expected, "ours", text))
        self.assertFalse(mismatches, "\n".join(repr(m) for m in mismatches[:10]) +
                         f"\n({len(mismatches)} of {len(named_docs)} documents differ)")
        return answers


@unittest.skipUnless(TOOL, "TRELVO_JSON_ROUNDTRIP is not set")
class TestSuiteCorpus(DifferentialCase):
    def files(self, folder):
        path = os.path.join(SUITE, folder)
        if not os.path.isdir(path):
            self.skipTest(f"{path} is absent")
        named = []
        for name in sorted(os.listdir(path)):
            with open(os.path.join(path, name), "rb") as file:
                named.append((name, file.read()))
        return named

    def test_parsing_files_match_python(self):
        named = self.files("test_parsing")
        answers = self.assert_same_as_python(named)
        # Beyond agreeing with python: every y_ file is read, every n_ file refused except
        # the NaN and Infinity tokens, which this reader accepts by design.
        accepted_n = {"n_number_NaN.json", "n_number_infinity.json", "n_number_minus_infinity.json"}
        for (name, _), (status, text) in zip(named, answers):
            if name.startswith("y_"):
                self.assertEqual(status, "ok", f"{name}: {text}")
            elif name.startswith("n_"):
                self.assertEqual(status, "ok" if name in accepted_n else "error", name)
            elif name == "i_structure_500_nested_arrays.json":
                self.assertEqual(status, "ok", name)

    def test_transform_files_match_python(self):
        self.assert_same_as_python(self.files("test_transform"))

    def test_sorted_keys_match_python(self):
        self.assert_same_as_python(self.files("test_parsing"), sort_keys=True)


WHITE_SPACE = ["", "", "", " ", "  ", "\t", "\n", "\r\n", " \n\t "]
ESCAPES = ['\\"', "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t"]
SPECIAL_FLOATS = ["5e-324", "4.9e-324", "2.4703282292062328e-324", "2.4703282292062327e-324",
                  "2.2250738585072014e-308", "2.225073858507201e-308", "1.7976931348623157e308",
                  "1.7976931348623159e308", "1e400", "-1e400", "1e-400", "-1e-400", "-0.0", "0.0",
                  "0e0", "-0E+0", "1E2", "1e+2", "1e-2", "1.10", "0.1", "0.0001", "0.00001",
                  "1e15", "1e16", "1.5e16", "1e22", "123.456e-789", "0.4e00669999999999999999",
                  "9007199254740993.0", "1." + "0" * 40 + "1", "3." + "1" * 800]


class Generator:
    """Deterministic JSON texts in every form the reader must handle."""

    def __init__(self, seed):
        self.rng = random.Random(seed)

    def ws(self):
        return self.rng.choice(WHITE_SPACE)

    def integer(self):
        r = self.rng
        kind = r.random()
        if kind < 0.4:
            n = r.randint(-1000, 1000)
        elif kind < 0.7:
            n = r.choice([2**63 - 1, -2**63, 2**63, -2**63 - 1, 2**64, 10**18, -10**19])
            n += r.randint(-2, 2)
        elif kind < 0.95:
            n = r.randint(-10**40, 10**40)
        else:  # long, yet below python's default limit of 4300 digits
            n = r.randint(10**500, 10**4000) * r.choice([1, -1])
        text = str(n)
        return "-0" if n == 0 and r.random() < 0.3 else text

    def floating(self):
        r = self.rng
        kind = r.random()
        if kind < 0.15:
            return r.choice(SPECIAL_FLOATS)
        if kind < 0.55:  # any bit pattern: every magnitude, subnormals included
            value = struct.unpack("<d", r.getrandbits(64).to_bytes(8, "little"))[0]
            if value != value or value in (float("inf"), float("-inf")):
                value = 1.0
            form = r.choice(["%r", "%.17e", "%.17E", "%.3g", "%.20g", "%.6e"])
            text = form % value
            return text if any(c in text for c in ".eE") else text + ".0"
        mantissa = str(r.randint(0, 10**r.randint(1, 25)))
        fraction = "." + "".join(r.choice("0123456789") for _ in range(r.randint(1, 20)))
        exponent = r.choice(["e", "E"]) + r.choice(["", "+", "-"]) + str(r.randint(0, 400))
        shape = r.choice([fraction, exponent, fraction + exponent])
        return r.choice(["", "-"]) + mantissa + shape

    def string(self):
        r = self.rng
        parts = []
        for _ in range(r.randint(0, 12)):
            kind = r.random()
            if kind < 0.3:
                parts.append("".join(chr(r.randint(0x20, 0x7E)) for _ in range(r.randint(1, 8)))
                             .replace("\\", "\\\\").replace('"', '\\"'))
            elif kind < 0.45:
                parts.append(r.choice(ESCAPES))
            elif kind < 0.6:
                hex_form = r.choice(["%04x", "%04X"])
                unit = r.choice([r.randint(0, 0x1F), r.randint(0x20, 0xFFFF), 0x7F, 0xFEFF,
                                 r.randint(0xD800, 0xDBFF), r.randint(0xDC00, 0xDFFF)])
                parts.append("\\u" + hex_form % unit)
            elif kind < 0.7:  # an escaped surrogate pair
                cp = r.randint(0x10000, 0x10FFFF) - 0x10000
                parts.append("\\u%04x\\u%04X" % (0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF)))
            elif kind < 0.85:
                parts.append(chr(r.choice([r.randint(0x80, 0x7FF), r.randint(0x800, 0xD7FF),
                                           r.randint(0xE000, 0xFFFF), 0x7F])))
            else:
                parts.append(chr(r.randint(0x10000, 0x10FFFF)))
        return '"' + "".join(parts) + '"'

    def value(self, depth):
        r = self.rng
        kind = r.random()
        if depth > 0 and kind < 0.2:
            items = [self.ws() + self.value(depth - 1) + self.ws() for _ in range(r.randint(0, 5))]
            return "[" + ",".join(items) + "]" if items else "[" + self.ws() + "]"
        if depth > 0 and kind < 0.4:
            keys = [self.string() for _ in range(r.randint(0, 5))]
            if keys and r.random() < 0.3:  # a member named twice
                keys.insert(r.randint(0, len(keys)), r.choice(keys))
            members = [self.ws() + k + self.ws() + ":" + self.ws() + self.value(depth - 1) +
                       self.ws() for k in keys]
            return "{" + ",".join(members) + "}" if members else "{" + self.ws() + "}"
        if kind < 0.55:
            return self.integer()
        if kind < 0.75:
            return self.floating()
        if kind < 0.9:
            return self.string()
        return r.choice(["null", "true", "false", "NaN", "Infinity", "-Infinity"])

    def document(self):
        deep = self.rng.random() < 0.05
        depth = self.rng.randint(20, 120) if deep else self.rng.randint(0, 5)
        if deep:  # a narrow tower, well below the depth limit
            body = self.value(0)
            for _ in range(depth):
                body = self.rng.choice(["[%s]", '{"k": %s}', "[1, %s]"]) % body
        else:
            body = self.value(depth)
        # Lone-surrogate escapes are fine; raw surrogates are not text, so encode strictly.
        return (self.ws() + body + self.ws()).encode("utf-8")

    MUTATION_BYTES = [b",", b"]", b"}", b"[", b"{", b'"', b"\\", b":", b" ", b"0", b"-", b".",
                      b"e", b"\x00", b"\x1f", b"\x7f", b"\xff", b"\xc3", b"\xc0\x80",
                      b"\xe0\x80\x80", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xf5", b"\xe2\x82",
                      b"\xef\xbb\xbf", b"\\u", b"\\ud800", b"tru", b"NaN", b"1e", b"01"]

    def mutate(self, doc):
        r = self.rng
        at = r.randint(0, len(doc))
        kind = r.randrange(5)
        if kind == 0:
            return doc[:at]
        if kind == 1:
            return doc[:at] + doc[at + 1:]
        if kind == 2:
            return doc[:at] + r.choice(self.MUTATION_BYTES) + doc[at:]
        if kind == 3:
            return doc[:at] + r.choice(self.MUTATION_BYTES) + doc[at + 1:]
        return r.choice([b"\xef\xbb\xbf", b"", b" "]) + doc + r.choice([b"", b",", b" 1", b"]"])


@unittest.skipUnless(TOOL, "TRELVO_JSON_ROUNDTRIP is not set")
class GeneratedCorpus(DifferentialCase):
    @classmethod
    def setUpClass(cls):
        generator = Generator(20261221)
        cls.valid = [(f"valid-{i}", generator.document()) for i in range(3000)]
        cls.mutated = [(f"mutated-{i}", generator.mutate(doc)) for i, (_, doc) in
                       enumerate(cls.valid)]
        # A few wide documents, hundreds of kilobytes each, for the writer's buffering.
        cls.wide = [(f"wide-{i}", b"[" + b", ".join(doc for _, doc in cls.valid[i::4]) + b"]")
                    for i in range(4)]

    def test_valid_documents_match_python(self):
        answers = self.assert_same_as_python(self.valid)
        self.assertTrue(all(status == "ok" for status, _ in answers))

    def test_wide_documents_match_python(self):
        self.assert_same_as_python(self.wide)
        self.assert_same_as_python(self.wide, sort_keys=True)

    def test_valid_documents_with_sorted_keys_match_python(self):
        self.assert_same_as_python(self.valid, sort_keys=True)

    def test_mutated_documents_match_python(self):
        answers = self.assert_same_as_python(self.mutated)
        errors = sum(status == "error" for status, _ in answers)
        self.assertGreater(errors, len(answers) // 3, "mutations should mostly break documents")


if __name__ == "__main__":
    unittest.main()
