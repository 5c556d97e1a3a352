"""A display for end-to-end tests: Xvfb with a window manager, plus X helpers."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SCREENSHOTS = os.path.join(ROOT, "build", "screenshots")


class Display:
    """Xvfb on a free display number with openbox running on it."""

    def __init__(self, width=1920, height=1080):
        self.size = (width, height)
        self.xvfb = None
        self.wm = None
        self.number = None

    def start(self):
        for number in range(120, 200):
            if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
                continue
            proc = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % self.size, "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                if proc.poll() is not None:
                    break
                if os.path.exists("/tmp/.X11-unix/X%d" % number):
                    self.xvfb, self.number = proc, number
                    break
                time.sleep(0.05)
            if self.xvfb:
                break
        if not self.xvfb:
            raise RuntimeError("no Xvfb display could be started")
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        return self

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = ":%d" % self.number
        env.pop("WAYLAND_DISPLAY", None)
        env["GDK_BACKEND"] = "x11"
        env["NO_AT_BRIDGE"] = "1"
        env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        return env

    def stop(self):
        for proc in (self.wm, self.xvfb):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()

    # --- X helpers ---------------------------------------------------------------------
    def run(self, *args, check=False):
        return subprocess.run(list(args), env=self.env(), capture_output=True, text=True, check=check)

    def windows(self, name=None, pid=None):
        """Visible windows (of a process), whose title matches the regular expression whole."""
        args = ["xdotool", "search", "--onlyvisible"]
        if pid is not None:
            args += ["--pid", str(pid)]
        args += ["--name", "."]
        found = [int(w) for w in self.run(*args).stdout.split()]
        if name is None:
            return found
        return [w for w in found if re.fullmatch(name, self.window_name(w))]

    def window_name(self, wid):
        return self.run("xdotool", "getwindowname", str(wid)).stdout.rstrip("\n")

    def geometry(self, wid):
        """(x, y, width, height) of a window's client area in root coordinates."""
        out = self.run("xwininfo", "-id", str(wid)).stdout
        values = {}
        for line in out.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    values[key] = int(line.split(":", 1)[1])
        return (values.get("Absolute upper-left X"), values.get("Absolute upper-left Y"),
                values.get("Width"), values.get("Height"))

    def page_text(self, wid):
        """The visible text of the page in a window, as a person would copy it."""
        self.run("xdotool", "windowactivate", "--sync", str(wid))
        self.run("xdotool", "key", "ctrl+a", "ctrl+c")
        time.sleep(0.3)
        return self.run("xclip", "-o", "-selection", "clipboard").stdout

    def key(self, chord):
        self.run("xdotool", "key", "--clearmodifiers", chord)

    def colours(self, wid):
        """How many colours the window's client area shows now; 0 when it cannot be read.
        A window that has not been painted yet shows one."""
        shot = subprocess.run(["import", "-window", str(wid), "png:-"], env=self.env(),
                              capture_output=True)
        if shot.returncode != 0 or not shot.stdout:
            return 0
        count = subprocess.run(["identify", "-format", "%k", "png:-"], input=shot.stdout,
                               capture_output=True)
        try:
            return int(count.stdout.decode().strip() or 0)
        except ValueError:
            return 0

    def screenshot(self, name):
        os.makedirs(SCREENSHOTS, exist_ok=True)
        path = os.path.join(SCREENSHOTS, name + ".png")
        if shutil.which("import"):
            self.run("import", "-window", "root", path)
        return path


class DisplayCase(unittest.TestCase):
    """Tests that share one display and run one program. A missing program is a failure,
    never a skip that would read as a pass."""

    program = None
    display = None

    @classmethod
    def setUpClass(cls):
        if not cls.program or not os.path.exists(cls.program):
            raise AssertionError("not built: %s" % cls.program)
        cls.display = Display().start()

    @classmethod
    def tearDownClass(cls):
        if cls.display:
            cls.display.stop()


def wait_until(predicate, timeout=20.0, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


def temp_home():
    return tempfile.mkdtemp(prefix="tovik-home-")
