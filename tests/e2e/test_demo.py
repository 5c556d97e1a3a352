"""The headless demo honours the options the README offers for it."""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import private_folders, temp_home  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class HeadlessDemo(unittest.TestCase):
    def test_home_and_dev_reach_the_shell(self):
        folder = temp_home(self)
        home = os.path.join(folder, "chosen home")
        # The shell the demo starts keeps its web data in the test's folder.
        env = private_folders(dict(os.environ), folder)
        env.pop("DISPLAY", None)
        env.pop("TOVIK_DEV_BUILD", None)
        env.pop("TOVIK_TEST_LIMIT", None)
        run = subprocess.Popen([sys.executable, os.path.join(HERE, "demo_headless.py"),
                                "--home", home, "--dev"],
                               env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            stdout, stderr = run.communicate(timeout=240)
        except BaseException:
            # Interrupted, the demo still ends its shell and its display before the folder
            # they use goes.
            run.send_signal(signal.SIGINT)
            try:
                run.communicate(timeout=15)
            except subprocess.TimeoutExpired:
                run.kill()
                run.communicate()
            raise
        self.assertEqual(run.returncode, 0, stderr[-3000:])
        # The demo turns quick search on; the choice lands in the folder it was given.
        with open(os.path.join(home, "quick-search"), encoding="utf-8") as f:
            self.assertEqual(f.read(), "on Control+Alt+KeyK\n")
        # A development build titles its window so.
        self.assertIn("window: Tovik (DEV)", stdout)


if __name__ == "__main__":
    unittest.main()
