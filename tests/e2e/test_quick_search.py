"""Quick search end to end: the page's routes, the settings file, the system-wide
shortcut and the quick window, on the real shell under Xvfb."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import wait_until  # noqa: E402
from sample_core import BIN_DIR, Core  # noqa: E402
from test_shell import ShellCase  # noqa: E402

KEYS = "Control+Alt+KeyK"
XDO_KEYS = "ctrl+alt+k"
TAKEN = "Another app or your system already uses this shortcut. Choose another one."

# Another X client (tests/e2e/probe/grab_probe.cpp) and the lock-key states it reports.
GRAB_PROBE = os.path.join(BIN_DIR, "grab_probe")
LOCK_STATES = ("none", "lock", "numlock", "lock+numlock")
ALL_TAKEN = {state: "taken" for state in LOCK_STATES}
ALL_FREE = {state: "free" for state in LOCK_STATES}


class QuickSearchCase(ShellCase):
    def start_connected(self, core=None):
        core = core or self.core
        core.start_shell()
        self.assertTrue(core.wait_for(lambda: core.hook_calls("__tovikBootstrap", quick=False)))
        return self.main_window()

    def route(self, path, core=None):
        (core or self.core).run_in_page("location.href = '/__tovik-shell/quick-search/%s'; 'sent'" % path)

    def states(self, core=None):
        return [r["args"][0] for r in (core or self.core).hook_calls("__tovikQuickSearchState")]

    def next_state(self, action, core=None):
        core = core or self.core
        before = len(self.states(core))
        action()
        self.assertTrue(core.wait_for(lambda: len(self.states(core)) > before))
        return self.states(core)[-1]

    def set_keys(self, keys, core=None):
        from urllib.parse import quote
        return self.next_state(lambda: self.route("set?keys=" + quote(keys, safe=""), core), core)

    def settings(self):
        with open(os.path.join(self.home, "quick-search"), "rb") as f:
            return f.read()

    def quick_windows(self, core=None):
        return self.display.windows(name="^(Tovik Quick Search|Quick Search)$",
                                    pid=(core or self.core).proc.pid)


class QuickSearchFlow(QuickSearchCase):
    def test_set_press_toggle_off(self):
        main = self.start_connected()
        # The first state comes with the page's own request after its bootstrap.
        self.assertTrue(self.core.wait_for(lambda: self.states()))
        self.assertEqual(self.states()[0], {"on": False, "keys": "Control+Alt+KeyP", "problem": None})

        state = self.set_keys(KEYS)
        self.assertEqual(state, {"on": True, "keys": KEYS, "problem": None})
        self.assertEqual(self.settings(), ("on %s\n" % KEYS).encode())

        # A press opens the quick window on the core page, which gets its own token.
        self.display.key(XDO_KEYS)
        self.assertTrue(wait_until(self.quick_windows))
        self.assertTrue(self.core.wait_for(lambda: self.core.hook_calls("__tovikBootstrap", quick=True)))
        quick_boot = self.core.hook_calls("__tovikBootstrap", quick=True)[0]
        self.assertEqual(quick_boot["href"], "http://127.0.0.1:%d/desktop" % self.core.port)
        self.assertNotIn(quick_boot["args"][0], [r["args"][0] for r in
                                                 self.core.hook_calls("__tovikBootstrap", quick=False)])
        self.assertEqual(self.core.hook_calls("__tovikQuickSearch"), [])
        # The page renames the window to an accepted title.
        self.assertTrue(wait_until(lambda: self.display.windows(name="^Quick Search$",
                                                                pid=self.core.proc.pid)))
        self.assertTrue(self.core.painted(target="quick"))
        self.display.screenshot("quick-window")

        # Focused and visible: a press hides it.
        quick = self.quick_windows()[0]
        self.display.run("xdotool", "windowactivate", "--sync", str(quick))
        self.display.key(XDO_KEYS)
        self.assertTrue(wait_until(lambda: not self.quick_windows()))
        # The next press shows it again and tells the page.
        self.display.key(XDO_KEYS)
        self.assertTrue(wait_until(self.quick_windows))
        self.assertTrue(self.core.wait_for(lambda: self.core.hook_calls("__tovikQuickSearch", quick=True)))

        # The page's hide route hides it too.
        self.core.run_in_page("location.href = '/__tovik-shell/quick-search/hide'; 'sent'", target="quick")
        self.assertTrue(wait_until(lambda: not self.quick_windows()))

        # Off: saved, and a press does nothing.
        state = self.next_state(lambda: self.route("off"))
        self.assertEqual(state, {"on": False, "keys": KEYS, "problem": None})
        self.assertEqual(self.settings(), ("off %s\n" % KEYS).encode())
        self.display.key(XDO_KEYS)
        time.sleep(1.5)
        self.assertEqual(self.quick_windows(), [])

        # Closing the main window while the quick window exists ends the process with 0.
        self.set_keys(KEYS)
        self.display.key(XDO_KEYS)
        self.assertTrue(wait_until(self.quick_windows))
        time.sleep(2)  # past the focus guard, which would hand the focus back to the quick window
        self.close_window(main)
        self.assertEqual(self.core.proc.wait(15), 0)

    def test_quick_window_opens_under_the_pointer_a_third_down(self):
        with open(os.path.join(self.home, "quick-search"), "wb") as f:
            f.write(("on %s\n" % KEYS).encode())
        self.start_connected()
        self.display.run("xdotool", "mousemove", "1700", "900")
        self.display.key(XDO_KEYS)
        self.assertTrue(wait_until(self.quick_windows))
        quick = self.quick_windows()[0]
        # No frame, so the outer size is the 680 x 440 client area. On the one 1920 x 1080
        # monitor: centred across, a third of the free height down, not centred (y 320).
        expected = ((1920 - 680) // 2, (1080 - 440) // 3, 680, 440)
        self.assertTrue(wait_until(lambda: self.display.geometry(quick) == expected),
                        self.display.geometry(quick))

    def test_invalid_text_keeps_the_earlier_chord(self):
        self.start_connected()
        self.assertEqual(self.set_keys(KEYS)["problem"], None)
        for keys, message in [
            ("Control+KeyK", "Add one more modifier key, for example Control+Option/Alt."),
            ("Control+KeyA", "Your system or other apps use this shortcut. Choose another one."),
            ("Shift+KeyK", "Add Control, Option/Alt or Command/Windows to the shortcut."),
            ("Control+Tab", "End the shortcut with a letter, a digit, Space or F1\u2013F12."),
            ("Control++K", "Tovik can't read that shortcut. Press the keys again."),
        ]:
            state = self.set_keys(keys)
            self.assertEqual(state, {"on": True, "keys": KEYS, "problem": message})
        self.assertEqual(self.settings(), ("on %s\n" % KEYS).encode())
        self.display.key(XDO_KEYS)
        self.assertTrue(wait_until(self.quick_windows))

    def test_saved_setting_registers_at_start_and_a_taken_chord_is_refused(self):
        with open(os.path.join(self.home, "quick-search"), "wb") as f:
            f.write(("on %s\n" % KEYS).encode())
        self.start_connected()
        self.assertTrue(self.core.wait_for(lambda: self.states()))
        self.assertEqual(self.states()[0], {"on": True, "keys": KEYS, "problem": None})
        self.display.key(XDO_KEYS)
        self.assertTrue(wait_until(self.quick_windows))

        # A second shell (another X client) cannot take the chord the first one holds.
        other_home = os.path.join(self.home, "other")
        os.makedirs(other_home)
        env = dict(self.core.env)
        env["TOVIK_HOME"] = other_home
        other = Core(env=env)
        self.addCleanup(other.stop)
        other.start_shell()
        self.assertTrue(other.wait_for(lambda: other.hook_calls("__tovikBootstrap")))
        self.assertTrue(other.wait_for(lambda: self.states(other)))
        state = self.set_keys(KEYS, core=other)
        self.assertEqual(state, {"on": False, "keys": "Control+Alt+KeyP", "problem": TAKEN})
        self.assertFalse(os.path.exists(os.path.join(other_home, "quick-search")))


class ShortcutGrabs(QuickSearchCase):
    """What the other programs of the desktop find of the shell's shortcut: every lock-key
    state of the registered chord is the shell's, and nothing of a chord that it gave back
    or failed to take."""

    def lock_states(self, modifiers, key):
        proc = self.display.run(GRAB_PROBE, "check", modifiers, key)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return dict(line.split(" ") for line in proc.stdout.splitlines())

    def becomes_free(self, modifiers, key):
        # Given back on the shell's main thread; the request reaches the X server when its
        # event loop next flushes.
        self.assertEqual(wait_until(lambda: self.lock_states(modifiers, key) == ALL_FREE, 5),
                         True, self.lock_states(modifiers, key))

    def test_off_and_a_changed_shortcut_give_the_old_chord_back(self):
        self.start_connected()
        self.assertTrue(self.core.wait_for(lambda: self.states()))
        self.assertEqual(self.set_keys(KEYS)["problem"], None)
        self.assertEqual(self.lock_states("control+alt", "k"), ALL_TAKEN)

        # A changed shortcut: the new chord is the shell's, the old one free again.
        state = self.set_keys("Control+Alt+KeyJ")
        self.assertEqual(state, {"on": True, "keys": "Control+Alt+KeyJ", "problem": None})
        self.becomes_free("control+alt", "k")
        self.assertEqual(self.lock_states("control+alt", "j"), ALL_TAKEN)

        # Off: nothing of it is left.
        state = self.next_state(lambda: self.route("off"))
        self.assertEqual(state, {"on": False, "keys": "Control+Alt+KeyJ", "problem": None})
        self.becomes_free("control+alt", "j")

    def test_a_chord_held_by_another_program_in_one_lock_state_is_refused_and_left_alone(self):
        # The other program holds the chord only with Num Lock on: the shell gets the
        # states before it, then is refused.
        holder = subprocess.Popen([GRAB_PROBE, "hold", "control+alt", "l", "numlock"],
                                  env=self.display.env(), stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.wait, 10)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.stdin.close)
        self.assertEqual(holder.stdout.readline(), "held\n")

        self.start_connected()
        self.assertTrue(self.core.wait_for(lambda: self.states()))
        state = self.set_keys("Control+Alt+KeyL")
        self.assertEqual(state, {"on": False, "keys": "Control+Alt+KeyP", "problem": TAKEN})
        # A third program finds every other lock-key state free: the shell kept none.
        self.assertEqual(self.lock_states("control+alt", "l"), dict(ALL_FREE, numlock="taken"))

    def test_a_chord_with_super_opens_the_quick_window(self):
        # Openbox binds Super only with D, E, F1-F4 and Shift+arrows: Super+Alt+K passes.
        self.start_connected()
        self.assertTrue(self.core.wait_for(lambda: self.states()))
        state = self.set_keys("Super+Alt+KeyK")
        self.assertEqual(state, {"on": True, "keys": "Super+Alt+KeyK", "problem": None})
        self.assertEqual(self.lock_states("super+alt", "k"), ALL_TAKEN)
        self.display.key("super+alt+k")
        self.assertTrue(wait_until(self.quick_windows))


if __name__ == "__main__":
    unittest.main()
