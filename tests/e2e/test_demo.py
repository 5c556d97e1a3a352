"""The headless demo honours the options the README offers for it."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import temp_home  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class HeadlessDemo(unittest.TestCase):
    def test_home_and_dev_reach_the_shell(self):
        home = os.path.join(temp_home(), "chosen home")
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("TOVIK_DEV_BUILD", None)
        run = subprocess.run([sys.executable, os.path.join(HERE, "demo_headless.py"),
                              "--home", home, "--dev"],
                             env=env, capture_output=True, text=True, timeout=240)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        # The demo turns quick search on; the choice lands in the folder it was given.
        with open(os.path.join(home, "quick-search"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "on Control+Alt+KeyK\n")
        # A development build titles its window so.
        self.assertIn("window: Tovik (DEV)", run.stdout)


if __name__ == "__main__":
    unittest.main()
