#!/usr/bin/env python3
"""Benchmarks of the shell and the launcher against the floor of their stack.

The shell (build/native/bin/tovik_desktop) is measured beside bench_floor, a bare
WebKitGTK window that goes through the same start-up steps; both run against the sample
core of the end-to-end tests, on Xvfb with openbox when there is no display. The launcher
(build/windows/bin/Tovik.exe) is timed under Wine by bench_launcher. scripts/bench builds
everything and runs this; it prints one table.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import Display, private_folders, wait_until  # noqa: E402
from sample_core import Core  # noqa: E402

NATIVE_BIN = os.path.join(ROOT, "build", "native", "bin")
WINDOWS_BIN = os.path.join(ROOT, "build", "windows", "bin")
SHELL = os.path.join(NATIVE_BIN, "tovik_desktop")
FLOOR = os.path.join(NATIVE_BIN, "bench_floor")

QUICK_KEYS = "Control+Alt+KeyK"
SETTLE = 5.0        # seconds of rest before memory is read
MEMORY_SAMPLES = 10  # half a second apart
IDLE_SECONDS = 10.0
TICK = os.sysconf("SC_CLK_TCK")

# Goals the table is held against.
GOAL_START_RATIO = 1.10
GOAL_MEMORY_RATIO = 1.05
GOAL_QUICK_PSS_MIB = 40.0
GOAL_FIRST_PRESS_MS = 300.0


# --- key presses ----------------------------------------------------------------------

class Keys:
    """Presses a chord through the XTEST extension from this process: starting a program
    (xdotool) per press would add its own start-up to every time measured."""

    def __init__(self, display_name, chord=("Control_L", "Alt_L", "k")):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.x11 = x11
        self.display = x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display_name)
        self.codes = [x11.XKeysymToKeycode(self.display, x11.XStringToKeysym(k.encode()))
                      for k in chord]

    def press(self):
        """Presses and releases the chord; returns the time just before the press."""
        pressed = time.monotonic()
        for code in self.codes:
            self.xtst.XTestFakeKeyEvent(self.display, code, True, 0)
        for code in reversed(self.codes):
            self.xtst.XTestFakeKeyEvent(self.display, code, False, 0)
        self.x11.XFlush(self.display)
        return pressed


# --- the process tree -----------------------------------------------------------------

def _stat_fields(pid):
    """The fields of /proc/<pid>/stat after the command name, or None once it has gone."""
    try:
        with open("/proc/%s/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return None
    # The command name may hold blanks and brackets; the fields follow the last ')'.
    return stat[stat.rfind(")") + 2:].split()


def _parent_map():
    parents = {}
    for name in os.listdir("/proc"):
        fields = _stat_fields(name) if name.isdigit() else None
        if fields:
            parents[int(name)] = int(fields[1])
    return parents


def tree(root):
    """The root and every process below it."""
    parents = _parent_map()
    found = [root]
    i = 0
    while i < len(found):
        found.extend(pid for pid, parent in parents.items() if parent == found[i])
        i += 1
    return found


def command_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def memory_kib(pids):
    """PSS and USS (private pages) of the processes, in KiB. PSS shares each library page
    among every process on the machine that maps it, so it moves with whatever else runs;
    USS does not."""
    pss = uss = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    key, _, rest = line.partition(":")
                    if key == "Pss":
                        pss += int(rest.split()[0])
                    elif key in ("Private_Clean", "Private_Dirty"):
                        uss += int(rest.split()[0])
        except OSError:
            pass
    return pss, uss


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        fields = _stat_fields(pid)
        if fields:
            total += int(fields[11]) + int(fields[12])  # utime, stime
    return total


# --- one program against the sample core ----------------------------------------------

class Run:
    """The shell or the floor started against a fresh sample core and a fresh home."""

    def __init__(self, kind, display, keys):
        self.kind = kind
        self.display = display
        self.keys = keys
        self.folder = tempfile.mkdtemp(prefix="tovik-bench-")
        env = private_folders(display.env(), self.folder)
        env["TOVIK_HOME"] = os.path.join(self.folder, "tovik_home")
        os.makedirs(env["TOVIK_HOME"])
        env.pop("TOVIK_DEV_BUILD", None)
        with open(os.path.join(env["TOVIK_HOME"], "quick-search"), "w") as f:
            f.write("on %s\n" % QUICK_KEYS)
        self.core = Core(shell=SHELL if kind == "shell" else FLOOR, env=env)
        self.spawned = None

    @property
    def pid(self):
        return self.core.proc.pid

    def start(self):
        self.spawned = time.monotonic()
        self.core.start_shell()

    def first_ticket_ms(self, timeout=30):
        if not self.core.wait_for(lambda: self.core.request_times, timeout):
            raise RuntimeError("%s: no ticket request" % self.kind)
        return 1000 * (self.core.request_times[0] - self.spawned)

    def bootstrap(self, quick, timeout=30):
        calls = self.core.wait_for(lambda: self.core.hook_calls("__tovikBootstrap", quick=quick),
                                   timeout)
        if not calls:
            raise RuntimeError("%s: no bootstrap in the %s window" % (self.kind, "quick" if quick else "main"))
        return calls[0]["time"]

    def quiet_page(self, target):
        """Ends the sample page's test poll (a request every 150 ms) in one window, so that
        the page rests as a core page with nothing happening does. Its hooks still report."""
        outcome = self.core.run_in_page(
            "var f = window.fetch; window.fetch = function (u, o) {"
            " if (String(u).indexOf('/next') === 0) throw new Error('quiet');"
            " return f.call(window, u, o); }; 'quiet'", target=target)
        if not outcome or outcome.get("value") != "quiet":
            raise RuntimeError("%s: the %s page did not answer" % (self.kind, target))

    def open_quick(self):
        """Opens the second window; returns when the request was made."""
        if self.kind == "shell":
            return self.keys.press()
        pressed = time.monotonic()
        os.kill(self.pid, signal.SIGUSR1)
        return pressed

    def stop(self):
        self.core.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def median(values):
    return statistics.median(values) if values else float("nan")


def startup_round(kind, display, keys):
    run = Run(kind, display, keys)
    try:
        run.start()
        ticket = run.first_ticket_ms()
        boot = 1000 * (run.bootstrap(quick=False) - run.spawned)
        return ticket, boot
    finally:
        run.stop()


def quick_visible(display, run):
    return display.windows(name="^(Tovik Quick Search|Quick Search)$", pid=run.pid)


def memory_samples(runs, count=MEMORY_SAMPLES):
    """Medians of PSS and USS per program, sampled side by side: the share of a library
    page moves with every process on the machine that maps it, and sampling both trees at
    the same moments lets both see the same share."""
    samples = {kind: [] for kind in runs}
    for _ in range(count):
        for kind, run in runs.items():
            samples[kind].append(memory_kib(tree(run.pid)))
        time.sleep(0.5)
    return {kind: (median([p for p, _ in values]), median([u for _, u in values]))
            for kind, values in samples.items()}


def open_second(run):
    """Opens the program's second window; returns the first-press time and every process
    that appeared in the tree meanwhile."""
    before = set(tree(run.pid))
    seen = set(before)
    pressed = run.open_quick()
    deadline = time.monotonic() + 30
    while not run.core.hook_calls("__tovikBootstrap", quick=True) and time.monotonic() < deadline:
        seen.update(tree(run.pid))
        time.sleep(0.02)
    booted = run.bootstrap(quick=True)
    run.quiet_page("quick")
    seen.update(tree(run.pid))
    return 1000 * (booted - pressed), sorted(command_name(p) for p in seen - before)


def reshow_times(run, count):
    """Hides the quick window with a press and shows it with the next: press to the hook."""
    times = []
    for _ in range(count):
        wait_until(lambda: quick_visible(run.display, run), 5)
        run.keys.press()  # visible and focused: hides it
        if not wait_until(lambda: not quick_visible(run.display, run), 5):
            break
        time.sleep(0.3)
        calls = len(run.core.hook_calls("__tovikQuickSearch"))
        pressed = run.keys.press()
        if not run.core.wait_for(lambda: len(run.core.hook_calls("__tovikQuickSearch")) > calls, 10):
            break
        times.append(1000 * (run.core.hook_calls("__tovikQuickSearch")[-1]["time"] - pressed))
        time.sleep(0.3)
    return times


def long_round(display, keys, reshows):
    """Memory, idle CPU and the second window, the shell and the floor running side by side."""
    runs = {kind: Run(kind, display, keys) for kind in ("shell", "floor")}
    out = {kind: {} for kind in runs}
    try:
        for run in runs.values():
            run.start()
        for run in runs.values():
            run.bootstrap(quick=False)
            run.quiet_page("main")
        time.sleep(SETTLE)
        for kind, (pss, uss) in memory_samples(runs).items():
            out[kind].update(pss_main=pss, uss_main=uss, procs_main=len(tree(runs[kind].pid)))

        trees = {kind: tree(run.pid) for kind, run in runs.items()}
        ticks = {kind: cpu_ticks(pids) for kind, pids in trees.items()}
        started = time.monotonic()
        time.sleep(IDLE_SECONDS)
        elapsed = time.monotonic() - started
        for kind, pids in trees.items():
            out[kind]["idle_cpu"] = 100.0 * (cpu_ticks(pids) - ticks[kind]) / TICK / elapsed

        # The floor's second window first: a window that opens takes the focus, and the
        # shell's quick window must keep it for the re-show presses.
        for kind in ("floor", "shell"):
            out[kind]["first_press_ms"], out[kind]["new_procs"] = open_second(runs[kind])
        time.sleep(SETTLE)
        for kind, (pss, uss) in memory_samples(runs).items():
            out[kind].update(pss_quick=pss, uss_quick=uss, procs_quick=len(tree(runs[kind].pid)))
        out["shell"]["reshow_ms"] = reshow_times(runs["shell"], reshows)
        return out
    finally:
        for run in runs.values():
            run.stop()


# --- the launcher under Wine ----------------------------------------------------------

def launcher_bench(runs):
    exe = os.path.join(WINDOWS_BIN, "bench_launcher.exe")
    if not os.path.exists(exe):
        return None
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(ROOT, "build", "wineprefix"))
    env.setdefault("WINEDEBUG", "-all")
    # The persistent server keeps whatever output it was given open: none, then.
    subprocess.run(["wineserver", "-p"], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    try:
        # The first start creates or updates the prefix; that is no part of any measure.
        subprocess.run([os.path.join(ROOT, "cmake", "wine-run"), "cmd", "/c", "exit"], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
        done = subprocess.run([os.path.join(ROOT, "cmake", "wine-run"), exe, str(runs)], env=env,
                              capture_output=True, text=True, timeout=1800)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    if done.returncode != 0:
        raise RuntimeError("bench_launcher failed: " + done.stderr.strip())
    result = {}
    for line in done.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3:
            result[parts[0]] = float(parts[1])
    return result


# --- the table ------------------------------------------------------------------------

def mib(kib):
    return kib / 1024.0


def verdict(ok):
    return "ok" if ok else "MISSED"


def table(results, machine):
    lines = []
    add = lines.append
    s, f = results["startup"]["shell"], results["startup"]["floor"]
    add("Tovik Desktop benchmarks (medians; %s)" % machine)
    add("")
    add("%-44s %10s %10s %7s  %s" % ("measure", "shell", "floor", "ratio", "goal"))
    add("-" * 88)

    def row(name, shell, floor, unit, goal_ratio=None, fmt="%.0f"):
        ratio = shell / floor if floor else float("nan")
        goal = ""
        if goal_ratio is not None:
            goal = "<= %.2f %s" % (goal_ratio, verdict(ratio <= goal_ratio))
        add("%-44s %10s %10s %7.2f  %s" % (name, (fmt % shell) + unit, (fmt % floor) + unit,
                                           ratio, goal))

    if s["ticket"]:
        n = len(s["ticket"])
        row("start-up: spawn to first ticket (%d runs)" % n, median(s["ticket"]), median(f["ticket"]), " ms",
            GOAL_START_RATIO)
        row("start-up: spawn to core page bootstrap", median(s["boot"]), median(f["boot"]), " ms",
            GOAL_START_RATIO)

    ls, lf = results["long"]["shell"], results["long"]["floor"]
    if ls:
        m = len(ls)
        pick = lambda rounds, key: median([r[key] for r in rounds])  # noqa: E731
        row("memory: PSS of the tree, main window (%d runs)" % m, mib(pick(ls, "pss_main")),
            mib(pick(lf, "pss_main")), " MiB", GOAL_MEMORY_RATIO)
        row("memory: PSS of the tree, with second window", mib(pick(ls, "pss_quick")),
            mib(pick(lf, "pss_quick")), " MiB", GOAL_MEMORY_RATIO)
        added_s = mib(median([r["pss_quick"] - r["pss_main"] for r in ls]))
        added_f = mib(median([r["pss_quick"] - r["pss_main"] for r in lf]))
        add("%-44s %10s %10s %7s  <= %.0f MiB %s" % ("memory: added by the second window", "%.0f MiB" % added_s,
                                                       "%.0f MiB" % added_f, "", GOAL_QUICK_PSS_MIB,
                                                       verdict(added_s <= GOAL_QUICK_PSS_MIB)))
        row("memory: USS (private) of the tree, main window", mib(pick(ls, "uss_main")),
            mib(pick(lf, "uss_main")), " MiB")
        row("memory: USS of the tree, with second window", mib(pick(ls, "uss_quick")),
            mib(pick(lf, "uss_quick")), " MiB")
        new_s = sorted({name for r in ls for name in r["new_procs"]})
        new_f = sorted({name for r in lf for name in r["new_procs"]})
        add("%-44s %10s %10s %7s  none %s" % ("processes started by the second window",
                                              ",".join(new_s) or "none", ",".join(new_f) or "none", "",
                                              verdict(not new_s)))
        add("%-44s %10s %10s" % ("processes in the tree (main / with second)",
                                 "%d / %d" % (pick(ls, "procs_main"), pick(ls, "procs_quick")),
                                 "%d / %d" % (pick(lf, "procs_main"), pick(lf, "procs_quick"))))
        first = median([r["first_press_ms"] for r in ls])
        add("%-44s %10s %10s %7s  <= %.0f ms %s" % ("quick window: first press to bootstrap",
                                                     "%.0f ms" % first,
                                                     "%.0f ms" % median([r["first_press_ms"] for r in lf]),
                                                     "", GOAL_FIRST_PRESS_MS,
                                                     verdict(first <= GOAL_FIRST_PRESS_MS)))
        reshows = [t for r in ls for t in r.get("reshow_ms", [])]
        add("%-44s %10s %10s" % ("quick window: re-show press to hook (%d)" % len(reshows),
                                 "%.0f ms" % median(reshows), "-"))
        row("idle: CPU of the tree over %.0f s, core page" % IDLE_SECONDS, pick(ls, "idle_cpu"),
            pick(lf, "idle_cpu"), "%", fmt="%.2f")

        add("(start-up: interleaved runs; memory, idle and second window: shell and floor running")
        add(" side by side, each on its own sample core; second window of the floor: a related view)")

    launcher = results.get("launcher")
    if launcher:
        add("")
        add("%-44s %10s %10s %7s" % ("launcher under Wine", "Tovik cli", "floor", "ratio"))
        add("-" * 88)
        add("%-44s %10s %10s %7.2f" % ("child started directly: %.0f ms" % launcher["direct"],
                                       "%.0f ms" % launcher["launcher"], "%.0f ms" % launcher["relay"],
                                       launcher["launcher"] / launcher["relay"]))
        add("(floor: a bare relay that starts the same child and waits, i.e. one more process start)")
    return "\n".join(lines)


def machine_note():
    load = os.getloadavg()
    return "%s, %d cores, load %.1f %.1f %.1f at the end" % (platform.machine(), os.cpu_count(), *load)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--startup-runs", type=int, default=10)
    parser.add_argument("--long-runs", type=int, default=3)
    parser.add_argument("--reshows", type=int, default=5)
    parser.add_argument("--launcher-runs", type=int, default=15)
    parser.add_argument("--no-launcher", action="store_true", help="skip the Wine part")
    parser.add_argument("--only", choices=("startup", "long", "launcher"),
                        help="measure one part only; the table shows that part")
    parser.add_argument("--json", help="also write the raw results to this file")
    args = parser.parse_args()

    for path in (SHELL, FLOOR):
        if not os.path.exists(path):
            sys.exit("bench: %s is not built (scripts/bench builds it)" % path)

    display = Display()
    if os.environ.get("DISPLAY"):
        display.number = int(os.environ["DISPLAY"].split(":")[1].split(".")[0])
        own_display = False
    else:
        display.start()
        own_display = True
    results = {"startup": {k: {"ticket": [], "boot": []} for k in ("shell", "floor")},
               "long": {"shell": [], "floor": []}}
    try:
        keys = Keys(":%d" % display.number)
        # One untimed start each: the first start after a build pays for the disk.
        if args.only != "launcher":
            for kind in ("shell", "floor"):
                startup_round(kind, display, keys)
        startup_runs = args.startup_runs if args.only in (None, "startup") else 0
        long_runs = args.long_runs if args.only in (None, "long") else 0
        for i in range(startup_runs):
            order = ("shell", "floor") if i % 2 == 0 else ("floor", "shell")
            for kind in order:
                ticket, boot = startup_round(kind, display, keys)
                results["startup"][kind]["ticket"].append(ticket)
                results["startup"][kind]["boot"].append(boot)
            print("bench: start-up round %d/%d" % (i + 1, startup_runs), file=sys.stderr)
        for i in range(long_runs):
            round_ = long_round(display, keys, args.reshows)
            for kind in ("shell", "floor"):
                results["long"][kind].append(round_[kind])
            print("bench: memory/idle/second-window round %d/%d" % (i + 1, long_runs),
                  file=sys.stderr)
    finally:
        if own_display:
            display.stop()
    if not args.no_launcher and args.only in (None, "launcher"):
        try:
            results["launcher"] = launcher_bench(args.launcher_runs)
        except (RuntimeError, OSError, subprocess.SubprocessError) as error:
            # The other parts took minutes; they are still printed.
            print("bench: %s" % error, file=sys.stderr)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    print(table(results, machine_note()))


if __name__ == "__main__":
    main()
