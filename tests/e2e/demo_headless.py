#!/usr/bin/env python3
"""The demo without a display: the shell on Xvfb against the sample core, with a
screenshot of the splash page, of the core page and of the quick window."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Display, wait_until, temp_home  # noqa: E402
from sample_core import Core  # noqa: E402


def main():
    display = Display().start()
    env = display.env()
    env["TOVIK_HOME"] = temp_home()
    core = Core(env=env, log=sys.stderr)
    try:
        # Hold the first answer back a moment so the splash page can be seen.
        core.answers.append("sleep 2 ok")
        core.start_shell()
        wait_until(lambda: display.windows(name="Tovik", pid=core.proc.pid))
        time.sleep(1)
        print("splash page:", display.screenshot("demo-splash"))
        core.wait_for(lambda: core.hook_calls("__tovikBootstrap"))
        time.sleep(1)
        print("core page:", display.screenshot("demo-core-page"))
        core.run_in_page("location.href = '/__tovik-shell/quick-search/set?keys=' + "
                         "encodeURIComponent('Control+Alt+KeyK'); 'sent'")
        time.sleep(1)
        display.key("ctrl+alt+k")
        wait_until(lambda: display.windows(name="Quick Search", pid=core.proc.pid))
        time.sleep(1)
        print("quick window:", display.screenshot("demo-quick-window"))
    finally:
        core.stop()
        display.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
