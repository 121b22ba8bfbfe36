"""`scramble.py make-settings`: writes a settings file for real keys without ever showing them.

The keys are read from the terminal without echo, or as two lines of standard input; a fresh
scrambler key comes from the operating system's CSPRNG; the file is created with mode 0600 in
the target folder under a temporary name and only then moved into place.
"""

import errno
import json
import os
import re
import secrets
import signal
import string
import sys
import tempfile
import termios

import scramble

PROGRAM = "scramble.py make-settings"
USAGE = "usage: scramble.py make-settings HOST [--output PATH] [--force]\n"
HELP = USAGE + """
Writes the bridge's settings file for HOST (host or host:port, no scheme or path) with the
access key and the secret key scrambled under a fresh random scrambler key.

The keys are read, the access key first: from the terminal without echo when standard input
is a terminal (prompts on standard error), else as the first two lines of standard input,
each ended by "\\n" or "\\r\\n" (the last one may lack it); anything after them is not read.
Keys never come from arguments or the environment and are never printed. A key must not be
empty nor hold a control character (a line break, NUL, tab...) or a character above U+00FF,
which the scrambled form cannot carry.

  --output PATH  the file to write; default: $TRELVO_SETTINGS when set and not empty, else
                 settings.json beside build/Trelvo_py
  --force        replace an existing file (kept otherwise)

The file gets mode 0600 from its creation. On success the path written is printed.
Exit status: 0 written, 1 bad input or a file that cannot be written (nothing is left
behind), 2 a rejected option or a missing HOST.
"""

SCRAMBLER_KEY_LENGTH = 21
SCRAMBLER_ALPHABET = string.ascii_letters + string.digits
# Far beyond any service key; keeps an endless stream without line ends from filling memory.
MAX_KEY_BYTES = 4096
KEY_NAMES = ("access key", "secret key")

_HOST_NAME = r"[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?"
_IPV6_LITERAL = r"\[[0-9A-Fa-f:.]+\]"
_HOST = re.compile(r"(?:%s|%s)(?::(?P<port>[0-9]{1,5}))?" % (_HOST_NAME, _IPV6_LITERAL), re.ASCII)


class UsageError(Exception):
    """A rejected command line (status 2)."""


class InputError(Exception):
    """Bad input or a file that cannot be written (status 1); the message never holds a key."""


def parse_arguments(argv):
    """Returns (host, output or None, force), or None when help was asked for. Messages never
    repeat an argument, since a misplaced key could be one of them."""
    host, output, force = None, None, False
    position = 0
    while position < len(argv):
        argument = argv[position]
        position += 1
        if argument in ("-h", "--help"):
            return None
        if argument == "--force":
            force = True
        elif argument == "--output":
            if position == len(argv):
                raise UsageError("--output needs a PATH")
            output = argv[position]
            position += 1
        elif argument.startswith("--output="):
            output = argument[len("--output="):]
        elif argument.startswith("-"):
            raise UsageError("argument %d is not an option of make-settings" % position)
        elif host is None:
            host = argument
        else:
            raise UsageError("argument %d: make-settings takes one HOST; keys are read from the "
                             "terminal or standard input, never from arguments" % position)
    if host is None:
        raise UsageError("the HOST is missing")
    if output == "":
        raise UsageError("--output needs a PATH that is not empty")
    return host, output, force


def check_host(host):
    if host == "":
        raise InputError("the host is empty")
    if not host.isascii():
        raise InputError("the host holds a character outside ASCII")
    if "://" in host:
        raise InputError("the host holds a scheme; give the host name only (plain HTTP is implied)")
    if "/" in host:
        raise InputError("the host holds a path; give host or host:port only")
    if any(c.isspace() for c in host):
        raise InputError("the host holds white space")
    match = _HOST.fullmatch(host)
    if match is None:
        raise InputError("the host must be a name, an IPv4 address or a bracketed IPv6 address, "
                         "optionally followed by :port")
    port = match.group("port")
    if port is not None and not 1 <= int(port) <= 65535:
        raise InputError("the host's port must be between 1 and 65535")


def default_output():
    named = os.environ.get("TRELVO_SETTINGS", "")
    if named:
        return named
    source_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return os.path.join(source_dir, "build", "settings.json")


def check_key(name, key):
    if key == "":
        raise InputError("the %s is empty" % name)
    if any(ord(c) < 0x20 or ord(c) == 0x7F for c in key):
        raise InputError("the %s holds a control character (a line break, NUL, tab...)" % name)
    if any(ord(c) > 0xFF for c in key):
        raise InputError("the %s holds a character above U+00FF, which the scrambled form "
                         "cannot carry" % name)
    return key


def decode_line(name, line):
    """The key of one line read as bytes: one "\\n" or "\\r\\n" line end is dropped."""
    if line == b"":
        raise InputError("the input ended before the %s" % name)
    if line.endswith(b"\r\n"):
        line = line[:-2]
    elif line.endswith(b"\n"):
        line = line[:-1]
    if len(line) > MAX_KEY_BYTES:
        raise InputError("the %s is longer than %d bytes" % (name, MAX_KEY_BYTES))
    try:
        text = line.decode("utf-8")
    except UnicodeDecodeError:
        raise InputError("the %s is not UTF-8 text" % name) from None
    return check_key(name, text)


def read_line(stream):
    # Past the cap by more than a line end, so a key that is too long is seen as such.
    return stream.readline(MAX_KEY_BYTES + 3)


def read_piped_keys(stream):
    return tuple(decode_line(name, read_line(stream)) for name in KEY_NAMES)


def read_terminal_keys(stream):
    """Both keys with echo off; each prompt shows only once echo is off."""
    fd = stream.fileno()
    saved = termios.tcgetattr(fd)
    quiet = termios.tcgetattr(fd)
    quiet[3] &= ~termios.ECHO
    # TCSADRAIN rather than TCSAFLUSH: both keys pasted at once must not lose the second.
    termios.tcsetattr(fd, termios.TCSADRAIN, quiet)
    try:
        keys = []
        for name in KEY_NAMES:
            sys.stderr.write(name.capitalize() + ": ")
            sys.stderr.flush()
            line = read_line(stream)
            sys.stderr.write("\n")
            keys.append(decode_line(name, line))
        return tuple(keys)
    finally:
        termios.tcsetattr(fd, termios.TCSADRAIN, saved)


def read_keys():
    if sys.stdin is None:
        raise InputError("standard input is closed; the keys are read from it")
    stream = sys.stdin.buffer
    return read_terminal_keys(stream) if stream.isatty() else read_piped_keys(stream)


def fresh_scrambler_key():
    return "".join(secrets.choice(SCRAMBLER_ALPHABET) for _ in range(SCRAMBLER_KEY_LENGTH))


def kept(target):
    return InputError("%s exists and is kept; give --force to replace it" % target)


def refuse_existing(target, force):
    if not force and os.path.lexists(target):
        raise kept(target)


def write_private(target, content, force):
    """Writes `content` to `target` through a 0600 temporary file in the same folder, so the
    file is never readable by others nor ever partial. Without `force` a hard link puts it in
    place, which fails rather than replace a file that appeared meanwhile."""
    folder = os.path.dirname(os.path.abspath(target))
    try:
        fd, temporary = tempfile.mkstemp(prefix=".settings-", suffix=".tmp", dir=folder)
    except OSError as e:
        raise InputError("cannot write in folder %s: %s" % (folder, e.strerror)) from None
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(content)
            f.flush()
            os.fsync(f.fileno())
        if force:
            os.replace(temporary, target)
        else:
            os.link(temporary, target)
    except OSError as e:
        if e.errno == errno.EEXIST:
            raise kept(target) from None
        raise InputError("cannot write %s: %s" % (target, e.strerror)) from None
    finally:
        if os.path.lexists(temporary):
            os.unlink(temporary)


def make_settings(host, output, force):
    check_host(host)
    target = output if output is not None else default_output()
    # Asked before the keys, so nobody types them only to be told the file is kept.
    refuse_existing(target, force)
    access_key, secret_key = read_keys()
    document = scramble.settings_document(host, access_key, secret_key, fresh_scrambler_key())
    write_private(target, (json.dumps(document, indent=2) + "\n").encode("ascii"), force)
    return target


def _end_on_signal(signum, _frame):
    # An exception, so the terminal's echo is restored and the temporary file removed.
    raise InputError("ended by signal %d; nothing written" % signum)


def main(argv):
    try:
        arguments = parse_arguments(argv)
    except UsageError as e:
        sys.stderr.write("%s: error: %s\n%s" % (PROGRAM, e, USAGE))
        return 2
    if arguments is None:
        sys.stdout.write(HELP)
        return 0
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, _end_on_signal)
    try:
        target = make_settings(*arguments)
    except InputError as e:
        sys.stderr.write("%s: error: %s\n" % (PROGRAM, e))
        return 1
    except KeyboardInterrupt:
        sys.stderr.write("%s: interrupted; nothing written\n" % PROGRAM)
        return 1
    sys.stdout.write("wrote %s\n" % target)
    return 0
