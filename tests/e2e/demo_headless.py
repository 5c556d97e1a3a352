#!/usr/bin/env python3
"""The demo without a display: the shell on Xvfb against the sample core, with a
screenshot of the splash page, of the core page and of the quick window."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Display, wait_until  # noqa: E402
from sample_core import Core, demo_arguments, demo_environment  # noqa: E402

# The painted splash page (icon, heading, text) shows many colours; a blank one shows one.
SPLASH_COLOURS = 16


def main():
    args = demo_arguments("Run the desktop shell on a sample core on a virtual display and "
                          "take screenshots.").parse_args()
    display = Display().start()
    core = None
    try:
        env = demo_environment(args, display.env())
        print("quick-search setting:", os.path.join(env["TOVIK_HOME"], "quick-search"))
        core = Core(shell=args.shell, env=env, port=args.port, log=sys.stderr)
        # The core answers only once the splash page has been seen on the screen: a
        # window that was just mapped is still blank white until the page is painted.
        core.gate.clear()
        core.start_shell()
        found = wait_until(lambda: display.windows(name=r"Tovik( \(DEV\))?", pid=core.proc.pid), 30)
        if not found:
            raise RuntimeError("the shell showed no window")
        if not wait_until(lambda: display.colours(found[0]) >= SPLASH_COLOURS, 30, 0.25):
            raise RuntimeError("the splash page was never painted")
        print("window:", display.window_name(found[0]))
        print("splash page:", display.screenshot("demo-splash"))
        core.gate.set()
        if not core.wait_for(lambda: core.hook_calls("__tovikBootstrap"), 30):
            raise RuntimeError("the core page was never handed its token")
        if not core.painted():
            raise RuntimeError("the core page was never painted")
        print("core page:", display.screenshot("demo-core-page"))
        core.run_in_page("location.href = '/__tovik-shell/quick-search/set?keys=' + "
                         "encodeURIComponent('Control+Alt+KeyK'); 'sent'")
        # The shortcut works once the shell has told the page that quick search is on.
        if not core.wait_for(lambda: [call for call in core.hook_calls("__tovikQuickSearchState")
                                      if call["args"][0].get("on")], 30):
            raise RuntimeError("quick search did not turn on")
        display.key("ctrl+alt+k")
        if not wait_until(lambda: display.windows(name="Quick Search", pid=core.proc.pid), 30):
            raise RuntimeError("the quick window did not open")
        if not core.painted(target="quick"):
            raise RuntimeError("the quick window's page was never painted")
        print("quick window:", display.screenshot("demo-quick-window"))
    finally:
        if core:
            core.stop()
        display.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
