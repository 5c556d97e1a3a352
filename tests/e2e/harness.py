"""A display for end-to-end tests: Xvfb with a window manager, plus X helpers."""

import contextlib
import ctypes
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SCREENSHOTS = os.path.join(ROOT, "build", "screenshots")
# Set to 1, the folders the tests make are kept and named on standard error.
KEEP_FOLDERS = "TOVIK_KEEP_TEST_FOLDERS"

PR_SET_PDEATHSIG = 1
X_SOCKETS = "/tmp/.X11-unix"
libc = ctypes.CDLL(None, use_errno=True)


class TimeLimit(Exception):
    pass


def stop_before_the_limit(margin=15):
    """bounded.py ends a suite that runs past its limit (TOVIK_TEST_LIMIT seconds) by
    killing it, and every cleanup still to come with it: the shell, the X server (whose
    lock file and socket would stay in /tmp) and the tests' folders would be left. So the
    suite stops itself a little earlier: the test that runs then fails where it stands,
    with its cleanups, and no later test starts."""
    limit = os.environ.get("TOVIK_TEST_LIMIT")
    if not limit:
        return
    unittest.installHandler()  # on an interrupt, the run stops after the current test

    def time_is_up(signum, frame):
        signal.getsignal(signal.SIGINT)(signal.SIGINT, frame)
        raise TimeLimit("the suite stops %d s before its limit of %s s" % (margin, limit))

    signal.signal(signal.SIGALRM, time_is_up)
    signal.alarm(max(1, int(limit) - margin))


stop_before_the_limit()


def ended_with_this_process():
    """In a child before it runs its program: it gets SIGTERM when the process that
    started it ends, however that ends, so that an X server still removes its lock file
    and socket."""
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)


# The folders a program keeps the user's data, cache, configuration and state in.
XDG_FOLDERS = (("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
               ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"))


def private_folders(env, folder):
    """Points env's data, cache, configuration and state folders into `folder`, so that what a
    program started with it keeps there (a web engine's storage and caches, font caches, a
    window manager's log) is the test's own and goes with it, never into the running user's
    folders. Returns env."""
    for name, sub in XDG_FOLDERS:
        env[name] = os.path.join(folder, "xdg", sub)
    return env


# What a user's desktop may set to scale GTK's windows and text.
GTK_SCALING = ("GDK_SCALE", "GDK_DPI_SCALE")


class Display:
    """Xvfb on a free display number with openbox running on it."""

    def __init__(self, width=1920, height=1080):
        self.size = (width, height)
        self.xvfb = None
        self.wm = None
        self.number = None
        self.folder = None  # the window manager's own folders

    def start(self):
        try:
            with starting_alone():
                self.start_x_server()
            self.start_window_manager()
        except BaseException:
            self.stop()
            raise
        return self

    def start_x_server(self):
        for number in range(120, 200):
            if os.path.exists(socket_of(number)) or os.path.exists(lock_of(number)):
                continue
            # -noreset: the server would start over whenever its last client leaves, such as
            # the check below before the window manager is there, and a client that connects
            # meanwhile would fail to open the display.
            proc = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-noreset", "-screen", "0", "%dx%dx24" % self.size,
                 "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                preexec_fn=ended_with_this_process)
            # Should another program have taken the number meanwhile, this server ends at its
            # start, finding that program's lock file, and the next number is tried.
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and proc.poll() is None:
                if lock_holder(number) == proc.pid and takes_clients(number):
                    self.xvfb, self.number = proc, number
                    break
                time.sleep(0.05)
            if self.xvfb:
                break
            end_x_server(proc, number)
        if not self.xvfb:
            raise RuntimeError("no Xvfb display could be started")

    def start_window_manager(self):
        self.folder = tempfile.mkdtemp(prefix="tovik-display-")
        self.wm = subprocess.Popen(["openbox", "--sm-disable"],
                                   env=private_folders(self.env(), self.folder),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   preexec_fn=ended_with_this_process)
        # Windows mapped before the window manager runs would get no frame and no focus.
        if not wait_until(self.managed, 20):
            raise RuntimeError("openbox did not start managing display :%d" % self.number)

    def managed(self):
        """Whether a window manager that follows the desktop conventions runs on the display:
        it names its check window on the root window once it manages the screen."""
        if self.wm.poll() is not None:
            raise RuntimeError("openbox ended at its start (code %d)" % self.wm.returncode)
        out = self.run("xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK").stdout
        return "window id #" in out

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = ":%d" % self.number
        env.pop("WAYLAND_DISPLAY", None)
        # A desktop's scaling would change every size and place the tests measure.
        for name in GTK_SCALING:
            env.pop(name, None)
        env["GDK_BACKEND"] = "x11"
        env["NO_AT_BRIDGE"] = "1"
        env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
        env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        return env

    def stop(self):
        if self.wm:
            end_process(self.wm)
        if self.xvfb:
            end_x_server(self.xvfb, self.number)
        if self.folder:
            remove_folder(self.folder)
            self.folder = None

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

    def page_text(self, wid, timeout=10):
        """The visible text of the page in a window, as a person would copy it."""
        # A mark put on the clipboard first tells the page's copy from whatever was there.
        mark = "tovik-test-mark-" + os.urandom(8).hex()
        # xclip serves the clipboard from the background until another program takes it.
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=mark, text=True,
                       env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.run("xdotool", "windowactivate", "--sync", str(wid))
        self.run("xdotool", "key", "ctrl+a", "ctrl+c")
        copied = wait_until(lambda: self.clipboard_unless(mark), timeout, 0.05)
        return copied[0] if copied else ""

    def clipboard_unless(self, mark):
        """[what the clipboard holds], or None while it holds the mark."""
        text = self.run("xclip", "-o", "-selection", "clipboard").stdout
        return None if text == mark else [text]

    def wait_for_text(self, wid, parts, timeout=20):
        """The page's text once it holds every one of parts, or its last text after timeout."""
        last = [""]

        def holds_all():
            last[0] = self.page_text(wid)
            return all(part in last[0] for part in parts)

        wait_until(holds_all, timeout, 0.2)
        return last[0]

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


@contextlib.contextmanager
def starting_alone():
    """Held while a display number is chosen and its server started, by every run of these
    tests of any user on the machine: runs that chose at once would choose the same free
    number. The lock is on the folder of the X servers' sockets, which all of them share and
    which stays, so that the lock leaves no file behind."""
    if not os.path.isdir(X_SOCKETS):
        try:
            os.mkdir(X_SOCKETS)
            os.chmod(X_SOCKETS, 0o1777)  # as X servers make it: anyone's sockets, each its own
        except FileExistsError:
            pass
    folder = os.open(X_SOCKETS, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(folder, fcntl.LOCK_EX)
        yield
    finally:
        os.close(folder)


def socket_of(number):
    return os.path.join(X_SOCKETS, "X%d" % number)


def lock_of(number):
    return "/tmp/.X%d-lock" % number


def takes_clients(number):
    """Whether a client can open the display now."""
    return subprocess.run(["xdpyinfo", "-display", ":%d" % number], stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def lock_holder(number):
    """The process id that the display's lock file names, or None."""
    try:
        with open(lock_of(number)) as f:
            return int(f.read().strip() or 0)
    except (OSError, ValueError):
        return None


def end_process(proc):
    """Asks a program to end, and kills it when it has not within 5 s."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def end_x_server(proc, number):
    """Ends an X server this process started. Ended by SIGTERM it removes its lock file and
    socket itself; when it had to be killed, they are removed here, as long as the lock
    still names that server (a later server may have taken the number over)."""
    end_process(proc)
    if lock_holder(number) == proc.pid:
        for path in (socket_of(number), lock_of(number)):
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass


def wait_until(predicate, timeout=20.0, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


def temp_home(test):
    """A new folder for a test's TOVIK_HOME. It is removed with all it holds when the test
    ends, passed or failed, after the cleanups the test adds later (ending the shell among
    them), unless TOVIK_KEEP_TEST_FOLDERS=1 keeps it."""
    home = tempfile.mkdtemp(prefix="tovik-home-")
    test.addCleanup(remove_folder, home)
    return home


def remove_folder(path):
    if os.environ.get(KEEP_FOLDERS) == "1":
        print("\nkept %s" % path, file=sys.stderr, flush=True)
        return
    # A program that has not quite let go may still add a file while the tree is removed;
    # the next try takes that too.
    for attempt in range(50):
        try:
            shutil.rmtree(path)
            return
        except OSError:
            if not os.path.lexists(path):
                return
            if attempt == 49:
                raise
            time.sleep(0.1)
