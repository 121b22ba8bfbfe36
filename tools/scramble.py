#!/usr/bin/env python3
"""The bridge's credential scrambler and request hash, written from their rules, and the
command that makes a settings file for real keys (the bridge itself offers no scrambling).

  scramble(clear, key)  each character shifted by the code of the key character at the same
                        position (the key repeats), kept to 8 bits, then UTF-8 and URL-safe
                        Base64 with "=" padding
  request_hash(source_text, ak, sk)  lower-case MD5 over the UTF-8 of text + ak + sk

Command line
  scramble.py make-settings HOST [--output PATH] [--force]
                                        writes a settings file (mode 0600) for real keys, read
                                        without echo or from standard input; see --help
  scramble.py settings HOST AK SK KEY   writes a settings document to standard output
  scramble.py hash TEXT AK SK           writes the request hash
The last two take keys on the command line, where other local users can see them: use them
with demo or test keys only.
"""

import base64
import hashlib
import json
import sys


def scramble(clear, key):
    shifted = "".join(chr((ord(c) + ord(key[i % len(key)])) % 256) for i, c in enumerate(clear))
    return base64.urlsafe_b64encode(shifted.encode("utf-8")).decode("ascii")


def request_hash(source_text, ak, sk):
    return hashlib.md5((source_text + ak + sk).encode("utf-8")).hexdigest()


def settings_document(host, ak, sk, key):
    return {"host": host, "accessKey": scramble(ak, key), "secretKey": scramble(sk, key),
            "scramblerKey": key}


def main(argv):
    if argv[:1] == ["make-settings"]:
        # Imported here: make_settings imports this module for settings_document.
        import make_settings
        return make_settings.main(argv[1:])
    if len(argv) == 5 and argv[0] == "settings":
        print(json.dumps(settings_document(*argv[1:]), indent=2))
        return 0
    if len(argv) == 4 and argv[0] == "hash":
        print(request_hash(*argv[1:]))
        return 0
    sys.stderr.write("usage: scramble.py make-settings HOST [--output PATH] [--force]"
                     " | settings HOST AK SK KEY | hash TEXT AK SK\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
