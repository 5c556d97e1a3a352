"""Runs a Windows test program under Wine with a pseudo terminal as its standard input.

Wine gives a program whose standard input is a Unix terminal a console of its own (see
tests/windows/console), so the program runs as one started from a console window. Its
standard output and error pass through. Whatever the console writes to the terminal (a new
title, say) is read and dropped, so that it never fills the terminal and holds the console up.

Usage: run_in_terminal.py <wine-run> <program> [arguments...]
The exit code is the program's. A program still running after TOVIK_TERMINAL_TIMEOUT seconds
(default 300) is ended, which ends all that it started (the test programs keep everything in
a kill-on-close job of their own), and the exit code is 1.
"""

import os
import subprocess
import sys
import threading


def drain(leader):
    while True:
        try:
            if not os.read(leader, 4096):
                return
        except OSError:
            return


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    timeout = float(os.environ.get("TOVIK_TERMINAL_TIMEOUT", "300"))
    leader, follower = os.openpty()
    threading.Thread(target=drain, args=(leader,), daemon=True).start()
    try:
        program = subprocess.Popen(sys.argv[1:], stdin=follower)
    finally:
        os.close(follower)
    try:
        code = program.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
        print("run_in_terminal.py: %s ended after %g s" % (sys.argv[2], timeout), file=sys.stderr)
        code = 1
    return code


if __name__ == "__main__":
    sys.exit(main())
