"""Brings the Wine prefix of the Windows tests up before them, and checks it after them.

Usage: wine_prefix.py up   STATE_FOLDER WINE_RUN SECRET_FIXTURE DESKTOP_KEEPER
       wine_prefix.py down STATE_FOLDER WINE_RUN

CTest runs `up` as the setup of every Windows test and `down` as their cleanup. The prefix is
the one WINE_RUN (cmake/wine-run) uses: WINEPREFIX, else build/wineprefix of the source tree.

up: ends whatever server runs for the prefix, and every program that a server which died
before left behind (such a program waits for ever on its dead server); starts a new server
and brings the prefix and Wine's services up with one program; checks that the prefix can
protect data for the user, as the launcher's tests need, and makes anew a prefix that cannot
(one whose making a dying server cut short); then starts Wine's desktop program for the whole
run, through the desktop keeper. A Wine program inherits the standard streams of the program
that starts it, so the server, the services and the desktop program are all started here,
with their streams on a log file in STATE_FOLDER: started on demand by a test program, any of
them would hold that test's output pipe, and CTest would wait for the pipe until the program
ended, long after the test. They run in sessions of their own, so that nothing that ends this
script, or the test it runs as, ends them. The server's process id is recorded in
STATE_FOLDER.

down: fails, saying so in plain words, when the server recorded by `up` did not live through
the tests, or when a program of the prefix but Wine's own (and the desktop keeper) is still
running; then ends the server and whatever is left of the prefix's programs.
"""

import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import time

# up must finish within this, and within CTest's limit of the setup (600 s) with the ending of
# the prefix after a failure. Making a prefix takes seconds on an idle machine and minutes on a
# busy one.
UP_BUDGET = 480
# What one step of up may take at most, within what is left of UP_BUDGET.
SERVER_START = 30
BRING_UP = 240
RUN_CHECK = 60
# How long a program of the prefix that is ending may take to go, and a desktop program that
# nothing uses any more.
ENDING = 10
DESKTOP_ENDING = 30

WINESERVER = os.environ.get("WINESERVER", "wineserver")
WARM_UP_BLOB = "C:\\windows\\temp\\tovik-warm-up.dpapi"


def say(message):
    print("wine-prefix: " + message, file=sys.stderr, flush=True)


class Prefix:
    def __init__(self, state_folder, wine_run):
        self.wine_run = os.path.abspath(wine_run)
        # cmake/wine-run's own default, so that both name the same prefix.
        default = os.path.join(os.path.dirname(os.path.dirname(self.wine_run)), "build",
                               "wineprefix")
        self.path = os.path.abspath(os.environ.get("WINEPREFIX") or default)
        os.environ["WINEPREFIX"] = self.path
        os.environ.setdefault("WINEDEBUG", "-all")
        self.state_folder = state_folder
        self.record = os.path.join(state_folder, "server.json")
        self.log_path = os.path.join(state_folder, "wine.log")
        self.log = None

    # -- what runs -----------------------------------------------------------------------

    def server_folder(self):
        """The name of the server's working folder: the prefix's device and inode numbers."""
        info = os.stat(self.path)
        return "server-%x-%x" % (info.st_dev, info.st_ino)

    def server_pid(self):
        """The process id of the prefix's Wine server, or None."""
        if not os.path.isdir(self.path):
            return None
        folder = self.server_folder()
        for pid in pids():
            try:
                if "wineserver" not in os.readlink("/proc/%d/exe" % pid):
                    continue
                if os.path.basename(os.readlink("/proc/%d/cwd" % pid)) == folder:
                    return pid
            except OSError:
                continue
        return None

    def programs(self, every=False, besides=()):
        """The Unix processes of the prefix's programs, as {pid: command line}: every one with
        `every`, else all but the server, Wine's own programs of the system folder and those
        in `besides`."""
        found = {}
        marker = ("WINEPREFIX=" + self.path).encode()
        for pid in pids():
            if pid in besides:
                continue
            try:
                if "/wine/" not in os.readlink("/proc/%d/exe" % pid):
                    continue
                with open("/proc/%d/environ" % pid, "rb") as environ:
                    if marker not in environ.read().split(b"\0"):
                        continue
                with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
                    line = cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip()
            except OSError:
                continue
            if not every and (not line or "wineserver" in line.split(" ")[0]
                              or line.lower().startswith("c:\\windows\\system32\\")):
                continue
            found[pid] = line
        return found

    # -- ending ----------------------------------------------------------------------------

    def end(self):
        """Ends the server, then kills whatever of the prefix is still there: programs whose
        server is gone can never end by themselves. Returns what had to be killed."""
        if os.path.isdir(self.path):
            for option in ("-k", "-w"):
                try:
                    subprocess.run([WINESERVER, option], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   timeout=30, check=False)
                except subprocess.TimeoutExpired:
                    pass
        left = self.programs(every=True)
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_until(lambda: not any(alive(pid) for pid in left), ENDING)
        return left

    # -- starting --------------------------------------------------------------------------

    def start_detached(self, command):
        """Starts a program in a session of its own, with its streams on the log file."""
        return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self.log,
                                stderr=self.log, start_new_session=True)

    def run(self, command, limit):
        """Runs a program as start_detached does and waits for it; False when it failed or
        outlived `limit`, in which case it is ended with whatever it started."""
        self.log.write("$ %s\n" % " ".join(command))
        self.log.flush()
        program = self.start_detached(command)
        try:
            return program.wait(timeout=max(1, limit)) == 0
        except subprocess.TimeoutExpired:
            say("%s did not end within %d s" % (" ".join(command), limit))
            os.killpg(program.pid, signal.SIGKILL)
            program.wait()
            return False

    def start(self, deadline):
        """Starts a server, then creates the prefix or brings it and its services up."""
        os.makedirs(self.path, exist_ok=True)
        # Should the server crash, its core lands in its folder, to be read with gdb.
        core = resource.getrlimit(resource.RLIMIT_CORE)
        resource.setrlimit(resource.RLIMIT_CORE, (core[1], core[1]))
        # The server puts itself in the background, where it takes a moment to settle in
        # its folder.
        started = self.run([WINESERVER, "-p"], min(SERVER_START, left(deadline)))
        resource.setrlimit(resource.RLIMIT_CORE, core)
        if not started or not wait_until(self.server_pid, min(SERVER_START, left(deadline))):
            return False
        self.run([self.wine_run, "cmd", "/c", "exit"], min(BRING_UP, left(deadline)))
        return True

    def protects_data(self, secret_fixture, deadline):
        """Whether the prefix can protect data for the user: the secret fixture writes a
        blob."""
        blob = os.path.join(self.path, "drive_c", "windows", "temp", "tovik-warm-up.dpapi")
        os.makedirs(os.path.dirname(blob), exist_ok=True)
        if os.path.exists(blob):
            os.remove(blob)
        if not self.run([self.wine_run, secret_fixture, WARM_UP_BLOB, "00", "warm-up"],
                        min(RUN_CHECK, left(deadline))):
            return False
        return os.path.exists(blob) and os.path.getsize(blob) > 0

    def start_desktop(self, keeper, deadline):
        """Starts Wine's desktop program, through the desktop keeper, and waits until the
        desktop is there. Returns the keeper's process, or None.

        Wine starts its desktop program for the first program that asks for the desktop when
        none runs, and it ends about a second after the last program that used the desktop.
        The keeper asks, and keeps using the desktop until the server ends. It must be the
        only one to ask: of two desktop programs, the one that comes second ends at once."""
        # Bringing the prefix up started one; it goes now that nothing uses the desktop.
        if not wait_until(lambda: not self.desktop_programs(),
                          min(DESKTOP_ENDING, left(deadline))):
            say("a desktop program of the prefix, started on demand, does not end")
            return None
        self.log.write("$ %s %s\n" % (self.wine_run, keeper))
        self.log.flush()
        said = os.path.join(self.state_folder, "desktop_keeper.out")
        with open(said, "w") as out:
            program = subprocess.Popen([self.wine_run, keeper], stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=self.log, start_new_session=True)

        def desktop_is_up():
            with open(said) as out:
                return out.read().endswith("\n") or program.poll() is not None

        wait_until(desktop_is_up, min(RUN_CHECK, left(deadline)))
        with open(said) as out:
            self.log.write(out.read())
        if program.poll() is not None or not self.desktop_programs():
            say("Wine's desktop program did not start")
            return None
        return program

    def desktop_programs(self):
        return [pid for pid, line in self.programs(every=True).items()
                if "explorer.exe" in line.lower()]


def pids():
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]


def alive(pid):
    """Whether the process runs (a zombie is already gone)."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()[0] != b"Z"
    except OSError:
        return False


def left(deadline):
    return int(deadline - time.monotonic())


def wait_until(condition, seconds):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() >= end:
            return False
        time.sleep(0.2)
    return True


def describe(programs):
    return "\n".join("  %d %s" % item for item in sorted(programs.items()))


def up(prefix, secret_fixture, keeper):
    deadline = time.monotonic() + UP_BUDGET
    os.makedirs(prefix.state_folder, exist_ok=True)
    if os.path.exists(prefix.record):
        os.remove(prefix.record)
    prefix.log = open(prefix.log_path, "w")

    stale = prefix.server_pid()
    ended = prefix.end()
    if stale:
        say("ended the server that already ran for %s (process %d)" % (prefix.path, stale))
    orphans = {pid: line for pid, line in ended.items() if "wineserver" not in line}
    if orphans:
        say("killed programs of the prefix left running before:\n" + describe(orphans))

    if not prefix.start(deadline):
        say("Wine's server for %s did not start" % prefix.path)
        return fail(prefix)
    if not prefix.protects_data(secret_fixture, deadline):
        say("the prefix %s cannot protect data (left half-made?); making it anew" % prefix.path)
        prefix.end()
        try:
            shutil.rmtree(prefix.path)
        except OSError as error:
            say("cannot remove the prefix: %s" % error)
            return fail(prefix)
        if not prefix.start(deadline):
            say("Wine's server for the new prefix %s did not start" % prefix.path)
            return fail(prefix)
        if not prefix.protects_data(secret_fixture, deadline):
            say("a new prefix cannot protect data either")
            return fail(prefix)

    desktop = prefix.start_desktop(keeper, deadline)
    if not desktop:
        return fail(prefix)
    server = prefix.server_pid()
    if not server:
        say("Wine's server for %s ended while the prefix was brought up" % prefix.path)
        return fail(prefix)
    try:
        folder = os.readlink("/proc/%d/cwd" % server)
    except OSError:
        say("Wine's server for %s ended while the prefix was brought up" % prefix.path)
        return fail(prefix)
    with open(prefix.record + ".new", "w") as record:
        json.dump({"server": server, "folder": folder, "desktop": desktop.pid}, record)
    os.replace(prefix.record + ".new", prefix.record)
    print("Wine's server (process %d) and desktop program are up for %s" % (server, prefix.path))
    return 0


def fail(prefix):
    """Ends what up started, shows the programs' output, and fails."""
    prefix.end()
    prefix.log.close()
    with open(prefix.log_path, errors="replace") as log:
        lines = log.readlines()[-40:]
    if lines:
        print("the last lines that Wine's programs wrote (%s):" % prefix.log_path)
        sys.stdout.writelines(lines)
    return 1


def down(prefix):
    try:
        with open(prefix.record) as record:
            started = json.load(record)
        os.remove(prefix.record)
    except (OSError, ValueError):
        say("the setup recorded no server for %s (it failed, or did not run)" % prefix.path)
        prefix.end()
        return 1

    status = 0
    server = started["server"]
    if not alive(server) or prefix.server_pid() != server:
        say("Wine's server crashed during the Windows tests (it was process %d; its core, if "
            "any, is in its folder %s)." % (server, started["folder"]))
        say("the failures of the Windows tests may only be its consequence.")
        status = 1
    else:
        besides = {started["desktop"]}
        wait_until(lambda: not prefix.programs(besides=besides), ENDING)
        running = prefix.programs(besides=besides)
        if running:
            say("programs of the prefix left running after the Windows tests:\n" +
                describe(running))
            status = 1
    prefix.end()
    return status


def main(argv):
    if len(argv) == 6 and argv[1] == "up":
        return up(Prefix(argv[2], argv[3]), argv[4], argv[5])
    if len(argv) == 4 and argv[1] == "down":
        return down(Prefix(argv[2], argv[3]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
