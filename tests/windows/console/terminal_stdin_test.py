"""The console test of standard input in a program started by hand from a terminal.

Wine gives a program whose standard input is a Unix terminal a console of its own, so the
probe is started under Wine with a pseudo terminal as its standard input. A pipe and a
character device that is not a terminal stand beside it, so that a probe answering
"console" to everything cannot pass.
"""

import os
import subprocess
import unittest

WINE_RUN = os.environ["TOVIK_WINE_RUN"]
PROBE = os.environ["TOVIK_CONSOLE_PROBE"]


def probe_with_stdin(stdin):
    """What the probe says of a standard input `stdin` (a descriptor).

    A probe that has not answered within 20 s (it takes about one) is ended and the test
    fails, so that all three fit in the test's limit.
    """
    done = subprocess.run([WINE_RUN, PROBE], stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False, timeout=20)
    if done.returncode != 0:
        raise AssertionError("probe exited with %d: %r" % (done.returncode, done.stderr))
    # The Windows runtime writes its line ends as CR LF.
    return done.stdout.decode("ascii").rstrip("\r\n")


def terminal():
    """A pseudo terminal: (what the program reads from, what must stay open beside it)."""
    leader, follower = os.openpty()
    return follower, [leader, follower]


def pipe():
    read_end, write_end = os.pipe()
    return read_end, [read_end, write_end]


def null_device():
    device = os.open(os.devnull, os.O_RDONLY)
    return device, [device]


class TerminalStdin(unittest.TestCase):
    def test_only_a_terminal_is_a_console(self):
        cases = [
            (terminal, "console"),
            (pipe, "no console"),
            (null_device, "no console"),
        ]
        for make, expected in cases:
            with self.subTest(stdin=make.__name__):
                stdin, keep = make()
                try:
                    self.assertEqual(probe_with_stdin(stdin), expected)
                finally:
                    for fd in keep:
                        os.close(fd)


if __name__ == "__main__":
    unittest.main(verbosity=2)
