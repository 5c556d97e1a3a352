"""The real shell under Xvfb with a window manager, against the sample core."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import DisplayCase, private_folders, wait_until, temp_home  # noqa: E402
from sample_core import Core, DEFAULT_SHELL  # noqa: E402

TOKEN_LINE = re.compile(r"^ok (\d+) ([0-9a-f.]+)$")


class ShellCase(DisplayCase):
    program = DEFAULT_SHELL

    def setUp(self):
        self.home = temp_home(self)
        env = private_folders(self.display.env(), self.home)
        env["TOVIK_HOME"] = self.home
        env.pop("TOVIK_DEV_BUILD", None)
        self.core = Core(env=env)
        self.addCleanup(self.core.stop)

    def main_window(self, name="Tovik", timeout=20):
        found = wait_until(lambda: self.display.windows(name="^%s$" % re.escape(name),
                                                        pid=self.core.proc.pid), timeout)
        self.assertTrue(found, "no window named %r" % name)
        return found[0]

    def bootstraps(self, quick=False):
        return self.core.hook_calls("__tovikBootstrap", quick=quick)

    def press_from_the_start(self, wid, *keys):
        """Presses keys in the window's page with the keyboard at the page's start: a click on
        an empty spot of the page puts it there, whatever had the focus or a selection."""
        self.display.run("xdotool", "windowactivate", "--sync", str(wid))
        self.display.run("xdotool", "mousemove", "--window", str(wid), "40", "40", "click", "1")
        self.display.run("xdotool", "key", *keys)

    def open_details(self, wid):
        """Opens the splash page's technical details: the first thing the keyboard reaches."""
        self.press_from_the_start(wid, "Tab", "Return")

    def close_window(self, wid):
        # As a person would: the window manager's close key on the focused window.
        self.display.run("xdotool", "windowactivate", "--sync", str(wid))
        self.display.run("xdotool", "key", "alt+F4")


class StartAndConnect(ShellCase):
    def test_normal_start_connects_and_hands_over_one_token(self):
        self.core.start_shell()
        wid = self.main_window()
        self.assertTrue(self.core.wait_for(lambda: len(self.bootstraps()) >= 1))
        time.sleep(1.0)  # a second hand-over would come within this time
        calls = self.bootstraps()
        self.assertEqual(len(calls), 1)
        self.assertEqual(calls[0]["args"], [self.core.tokens[0]])
        self.assertEqual(calls[0]["href"], "http://127.0.0.1:%d/desktop" % self.core.port)
        # The shell said nothing on its standard output but its one request.
        self.assertEqual(self.core.requests[:1], ["ticket"])
        self.assertEqual(self.core.stray_output, b"")
        # The window fits the 1920 x 1080 screen as created and is centred on it.
        x, y, w, h = self.display.geometry(wid)
        self.assertEqual((w, h), (1320, 840))
        self.assertLessEqual(abs((x + w / 2) - 960), 20)
        self.assertLessEqual(abs((y + h / 2) - 540), 40)
        self.assertEqual(len(self.display.windows(pid=self.core.proc.pid)), 1)
        self.assertTrue(self.core.painted())
        self.display.screenshot("core-page")

    def test_reload_gets_a_fresh_ticket_and_a_new_port_moves_the_page(self):
        self.core.start_shell()
        self.main_window()
        self.assertTrue(self.core.wait_for(lambda: len(self.bootstraps()) >= 1))
        self.core.run_in_page("location.reload()")
        self.assertTrue(self.core.wait_for(lambda: len(self.bootstraps()) >= 2))
        self.assertEqual(self.core.requests.count("ticket"), 2)
        self.assertEqual(self.bootstraps()[1]["args"], [self.core.tokens[1]])

        # The core moves: the next fresh ticket names another port.
        other = Core(env=self.core.env)
        self.addCleanup(other.stop)
        moved = []
        other._record = lambda report: (moved.append(report), self.core._record(report))
        self.core.answers.append(self.core.ticket_line(other.port))
        self.core.run_in_page("location.reload()")
        self.assertTrue(self.core.wait_for(lambda: [r for r in self.bootstraps()
                                                    if str(other.port) in r["href"]]))
        # The token of that ticket followed the window without another request.
        self.assertEqual(self.core.requests.count("ticket"), 3)
        last = self.bootstraps()[-1]
        self.assertEqual(last["args"], [self.core.tokens[2]])
        self.assertEqual(last["href"], "http://127.0.0.1:%d/desktop" % other.port)

    def test_core_page_may_not_call_connect_nor_leave(self):
        self.core.start_shell()
        self.main_window()
        self.assertTrue(self.core.wait_for(lambda: len(self.bootstraps()) >= 1))
        out = self.core.run_in_page(
            "window.__TOVIK_BRIDGE__.invoke('connect').then(function () { return 'resolved'; })")
        self.assertEqual(out, {"ok": False, "value": "Command connect not allowed by ACL"})
        self.assertEqual(self.core.requests.count("ticket"), 1)
        # Refused destinations: the page stays and nothing new loads.
        loads = len(self.core.hook_calls("loaded"))
        for target in ["https://127.0.0.1:%d/desktop" % self.core.port,
                       "http://localhost:%d/desktop" % self.core.port,
                       "http://127.0.0.1:%d/Desktop" % self.core.port,
                       "http://127.0.0.1:%d/elsewhere" % self.core.port]:
            self.core.run_in_page("location.href = %r; 'asked'" % target)
        time.sleep(1.5)
        self.assertEqual(len(self.core.hook_calls("loaded")), loads)
        self.assertEqual([r for r in self.core.hook_calls("http-get")], [])
        self.assertEqual(self.core.run_in_page("location.pathname")["value"], "/desktop")

    def test_closing_the_main_window_ends_with_zero(self):
        self.core.start_shell()
        wid = self.main_window()
        self.assertTrue(self.core.wait_for(lambda: len(self.bootstraps()) >= 1))
        self.close_window(wid)
        self.assertEqual(self.core.proc.wait(15), 0)


class PageLoads(ShellCase):
    """A load that commits no new document is no page load: the page that stays keeps the
    one token it got, and the core is not asked again."""

    def connected_page(self):
        self.core.start_shell()
        self.main_window()
        self.assertTrue(self.core.wait_for(lambda: len(self.bootstraps()) >= 1))
        # A mark in this very document, to tell it from any page that might replace it.
        self.assertEqual(self.core.run_in_page("window.__mark = 'first page'"),
                         {"ok": True, "value": "first page"})

    def assert_still_one_page_with_one_token(self):
        self.assertEqual(len(self.bootstraps()), 1, self.bootstraps())
        self.assertEqual(self.core.requests.count("ticket"), 1, self.core.requests)
        self.assertEqual(len(self.core.hook_calls("loaded")), 1)
        # The window still shows that same document, which still answers.
        self.assertEqual(
            self.core.run_in_page("window.__mark + ' at ' + location.href", timeout=10),
            {"ok": True, "value": "first page at http://127.0.0.1:%d/desktop" % self.core.port})

    def test_a_stopped_navigation_hands_over_no_second_token(self):
        self.connected_page()
        # The next core page load is held by the core; the page stops it while pending.
        self.core.run_in_page("location.href = '/desktop?hold=3';"
                              "setTimeout(function () { window.stop(); }, 800); 'asked'")
        self.assertTrue(self.core.wait_for(lambda: self.core.hook_calls("hold")))
        time.sleep(4.5)  # past the hold: a late answer would load a page now
        self.assert_still_one_page_with_one_token()

    def test_a_refused_redirect_hands_over_no_second_token(self):
        self.connected_page()
        refused = "http://localhost:%d/desktop" % self.core.port
        self.core.run_in_page("location.href = '/desktop?redirect=' + encodeURIComponent(%r);"
                              "'asked'" % refused)
        self.assertTrue(self.core.wait_for(lambda: self.core.hook_calls("redirect")))
        time.sleep(2.0)
        self.assert_still_one_page_with_one_token()

    def test_the_http_asset_origin_is_not_served_so_not_admitted(self):
        self.connected_page()
        for target in ["http://tovik.localhost/", "http://tovik.localhost/index.html"]:
            self.core.run_in_page("location.href = %r; 'asked'" % target)
        time.sleep(2.0)
        self.assert_still_one_page_with_one_token()


class Failures(ShellCase):
    def test_err_answers_retry_every_five_seconds_then_stop(self):
        self.core.default_answer = "err Tovik is still \"warming\"\tup"
        started = time.monotonic()
        self.core.start_shell()
        wid = self.main_window()
        self.assertTrue(self.core.wait_for(lambda: len(self.core.requests) >= 1))
        # The first failure: plain words, and the core's message in the details.
        failure = ["Tovik isn't available yet.",
                   "Tovik may still be starting. Trying again in a few seconds\u2026"]
        text = self.display.wait_for_text(wid, failure)
        for part in failure:
            self.assertIn(part, text)
        self.open_details(wid)
        text = self.display.wait_for_text(wid, ['Tovik is still "warming"\tup'])
        self.assertIn('Tovik is still "warming"\tup', text)
        self.assertTrue(self.core.wait_for(lambda: len(self.core.requests) >= 6, timeout=45))
        time.sleep(6.5)
        self.assertEqual(self.core.requests, ["ticket"] * 6)
        self.assertGreaterEqual(time.monotonic() - started, 25)
        # Each retry follows the failure before it by about five seconds.
        times = self.core.request_times
        gaps = [b - a for a, b in zip(times, times[1:])]
        for gap in gaps:
            self.assertGreaterEqual(gap, 4.9, gaps)
            self.assertLess(gap, 8.0, gaps)
        self.display.screenshot("splash-gave-up")
        self.assertEqual(self.bootstraps(), [])
        text = self.display.page_text(self.main_window())
        self.assertIn("Tovik isn't available yet.", text)
        self.assertIn("Tovik couldn't start. Try again, or restart your computer if it keeps "
                      "happening.", text)
        self.assertIn("Try again", text)
        self.assertIsNone(self.core.proc.poll())

        # "Try again" starts over: past the details, the button.
        self.core.default_answer = "ok"
        wid = self.main_window()
        self.press_from_the_start(wid, "Tab", "Tab", "Return")
        self.assertTrue(self.core.wait_for(lambda: len(self.bootstraps()) >= 1))
        self.assertEqual(self.core.requests, ["ticket"] * 7)

    def test_terminal_as_standard_input_writes_nothing(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.core.start_shell(stdin=slave)
        os.close(slave)
        wid = self.main_window()
        time.sleep(3)  # a request would come within this time
        self.assertEqual(self.core.requests, [])
        self.assertEqual(self.core.stray_output, b"")
        # Open the details: they hold the reason.
        self.assertIn("Tovik isn't available yet.",
                      self.display.wait_for_text(wid, ["Tovik isn't available yet."]))
        self.open_details(wid)
        text = self.display.wait_for_text(wid, ["Open Tovik from the Tovik app."])
        self.display.screenshot("splash-no-core")
        self.assertIn("Tovik isn't available yet.", text)
        self.assertIn("Open Tovik from the Tovik app.", text)
        self.assertIsNone(self.core.proc.poll())

    def test_development_build_title(self):
        self.core.start_shell(extra_env={"TOVIK_DEV_BUILD": "1"})
        self.core.default_answer = "silent"
        wid = self.main_window(name="Tovik (DEV)")
        self.assertEqual(self.display.window_name(wid), "Tovik (DEV)")
        mark = "Tovik Desktop \u00b7 DEV build \u00b7 not a release"
        text = self.display.wait_for_text(wid, [mark])
        self.display.screenshot("splash-dev")
        self.assertIn(mark, text)

    def test_closed_standard_streams_leave_nothing_on_the_channel(self):
        # Started with standard input and standard error closed: descriptor 0 must still
        # end up on /dev/null, and descriptor 1 must not stay the core's pipe, where any
        # library output would be read as a request.
        def close_in_and_err():
            os.close(0)
            os.close(2)

        proc = subprocess.Popen([DEFAULT_SHELL], stdin=None, stdout=subprocess.PIPE,
                                stderr=None, env=self.core.env, preexec_fn=close_in_and_err)
        self.addCleanup(proc.stdout.close)
        self.addCleanup(proc.wait, 15)
        self.addCleanup(proc.kill)
        self.assertTrue(wait_until(lambda: self.display.windows(name="^Tovik$", pid=proc.pid)))
        fds = "/proc/%d/fd/" % proc.pid
        self.assertEqual(os.readlink(fds + "0"), "/dev/null")
        self.assertEqual(os.readlink(fds + "1"), "/dev/null")

    def test_no_display_fails_to_start(self):
        env = dict(self.core.env)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        proc = subprocess.run([DEFAULT_SHELL], stdin=subprocess.PIPE, capture_output=True,
                              env=env, timeout=30)
        self.assertEqual(proc.returncode, 101)
        self.assertIn(b"Tovik Desktop failed to start", proc.stderr)
        self.assertEqual(proc.stdout, b"")


if __name__ == "__main__":
    unittest.main()
