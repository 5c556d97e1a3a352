"""The shell's own context on the real web engine (tests/e2e/probe/policy_probe.cpp): the
policy header of the splash page with its script's hash, an inline script refused under
it, and rejection texts that reach the splash page whole."""

import base64
import hashlib
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import DisplayCase, ROOT, private_folders, temp_home  # noqa: E402
from sample_core import BIN_DIR  # noqa: E402

PROBE = os.path.join(BIN_DIR, "policy_probe")
SPLASH_JS = os.path.join(ROOT, "dist", "splash.js")


def directives(policy):
    found = {}
    for part in policy.split(";"):
        words = part.split()
        if words:
            found[words[0].lower()] = words[1:]
    return found


class Probe(DisplayCase):
    program = PROBE

    def probe(self, mode):
        # The probe's web engine keeps its data in the test's folder.
        env = private_folders(self.display.env(), temp_home(self))
        proc = subprocess.run([PROBE, mode], env=env, capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stdout.decode(errors="replace") +
                         proc.stderr.decode(errors="replace"))
        return proc.stdout.decode("utf-8").splitlines()

    def test_splash_policy_carries_the_script_hash_and_refuses_inline_scripts(self):
        lines = self.probe("policy")
        with open(SPLASH_JS, "rb") as f:
            digest = hashlib.sha256(f.read()).digest()
        expected_hash = "'sha256-%s'" % base64.b64encode(digest).decode("ascii")

        policy = [line[len("policy /index.html "):] for line in lines
                  if line.startswith("policy /index.html ")]
        self.assertEqual(len(policy), 1, lines)
        found = directives(policy[0])
        self.assertEqual(found.get("script-src"), ["'self'", expected_hash], policy[0])
        self.assertEqual(found.get("default-src"), ["'self'"], policy[0])
        self.assertIn("policy /splash.css (none)", lines)

        # The splash page with an inline script added: its own script ran and called
        # connect, the inline one did not run.
        titles = [line[len("title "):] for line in lines if line.startswith("title ")]
        self.assertNotIn("inline ran", titles)
        self.assertIn("checked Tovik", titles)
        # The splash script inlined byte for byte ran by its hash: a second connect.
        connects = [i for i, line in enumerate(lines) if line == "connect"]
        self.assertEqual(len(connects), 2, lines)
        self.assertLess(lines.index("title checked Tovik"), connects[1], lines)

    def test_a_rejection_text_reaches_the_page_whole(self):
        lines = self.probe("reject")
        # "a", NUL, "b", a blank and U+00E9, as the page's details box holds them.
        self.assertIn("title raw a%00b%20%C3%A9", lines)


if __name__ == "__main__":
    unittest.main()
