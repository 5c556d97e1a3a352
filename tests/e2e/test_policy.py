"""The content security policy of the built-in pages, on the real web engine: an inline
script does not run, a script from the page's own origin does."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Display, ROOT  # noqa: E402

BIN = os.environ.get("TOVIK_BIN_DIR", os.path.join(ROOT, "build", "native", "bin"))
PROBE = os.path.join(BIN, "policy_probe")


class Policy(unittest.TestCase):
    def test_inline_script_is_blocked_and_own_script_runs(self):
        if not os.path.exists(PROBE):
            self.skipTest("not built: " + PROBE)
        display = Display().start()
        self.addCleanup(display.stop)
        proc = subprocess.run([PROBE], env=display.env(), capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
        self.assertEqual(proc.stdout.decode().split(), ["external"])


if __name__ == "__main__":
    unittest.main()
