"""A core on http's default port. CTest runs this suite through own_network.py, in a network
namespace of its own, where port 80 can be bound by any user and is held by no other run."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from sample_core import Core  # noqa: E402
from test_shell import ShellCase  # noqa: E402


class DefaultPort(ShellCase):
    def test_a_core_on_port_80_shows_its_page_and_takes_its_requests(self):
        # http's default port: the page's address names no port. A port that cannot be
        # bound fails this test.
        core = Core(env=self.core.env, port=80)
        self.addCleanup(core.stop)
        core.start_shell()
        self.assertTrue(core.wait_for(lambda: core.hook_calls("__tovikBootstrap")))
        calls = core.hook_calls("__tovikBootstrap")
        self.assertEqual([c["href"] for c in calls], ["http://127.0.0.1/desktop"])
        self.assertEqual(calls[0]["args"], [core.tokens[0]])
        self.assertEqual(core.requests, ["ticket"])
        # Its quick-search requests are its own origin's.
        core.run_in_page("location.href = '/__tovik-shell/quick-search/state'; 'asked'")
        self.assertTrue(core.wait_for(lambda: core.hook_calls("__tovikQuickSearchState")))
        self.assertEqual(core.run_in_page("location.href")["value"], "http://127.0.0.1/desktop")
        self.assertEqual(len(core.hook_calls("loaded")), 1)


if __name__ == "__main__":
    unittest.main()
