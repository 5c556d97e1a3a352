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
import math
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
        wait_until(lambda: quick_visible(run.display, run), 20)
        run.keys.press()  # visible and focused: hides it
        if not wait_until(lambda: not quick_visible(run.display, run), 20):
            break
        time.sleep(0.3)
        calls = len(run.core.hook_calls("__tovikQuickSearch"))
        pressed = run.keys.press()
        if not run.core.wait_for(lambda: len(run.core.hook_calls("__tovikQuickSearch")) > calls, 20):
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
    """bench_launcher.exe's medians by way (direct, relay, launcher), in ms."""
    exe = os.path.join(WINDOWS_BIN, "bench_launcher.exe")
    if not os.path.exists(exe):
        raise RuntimeError("%s is not built (scripts/bench builds it)" % exe)
    wine_run = os.path.join(ROOT, "cmake", "wine-run")
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", os.path.join(ROOT, "build", "wineprefix"))
    env.setdefault("WINEDEBUG", "-all")
    # What the programs print goes to files, not pipes: a service of Wine's that a program
    # starts on demand inherits its output and outlives it, and a pipe would stay open with it.
    with tempfile.TemporaryDirectory(prefix="tovik-bench-wine-") as folder:
        out_path, err_path = os.path.join(folder, "out"), os.path.join(folder, "err")
        # The persistent server keeps whatever output it was given open: none, then.
        subprocess.run(["wineserver", "-p"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        try:
            # The first start creates or updates the prefix; that is no part of any measure.
            subprocess.run([wine_run, "cmd", "/c", "exit"], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
            with open(out_path, "w") as out, open(err_path, "w") as err:
                code = subprocess.run([wine_run, exe, str(runs)], env=env, stdin=subprocess.DEVNULL,
                                      stdout=out, stderr=err, timeout=1800).returncode
        finally:
            subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        with open(out_path) as out, open(err_path) as err:
            output, errors = out.read(), err.read()
    if code != 0:
        raise RuntimeError("bench_launcher failed (exit code %d): %s" % (code, errors.strip()))
    result = {}
    for line in output.splitlines():
        parts = line.split()
        if len(parts) == 3 and float(parts[1]) >= 0:
            result[parts[0]] = float(parts[1])
    return result


# --- the table ------------------------------------------------------------------------

# The parts of the benchmark, by the name --only gives them, as the table and its messages
# name them.
PARTS = {"startup": "start-up", "long": "memory, idle and second window",
         "launcher": "launcher under Wine"}


def mib(kib):
    return kib / 1024.0


def verdict(value, ok):
    """Whether a figure meets its goal; "-" where there is no figure to judge."""
    if not measured(value):
        return "-"
    return "ok" if ok else "MISSED"


def measured(value):
    return value is not None and not (isinstance(value, float) and math.isnan(value))


class Table:
    """The lines of the table, and what it could not show: each row's figures are noted as it
    is added, so that a part that stopped measuring is named, not printed as nan."""

    def __init__(self):
        self.lines = []
        self.parts = set()  # the parts that have rows
        self.gaps = []      # (part, row) for each row lacking a figure

    def add(self, line):
        self.lines.append(line)

    def figures(self, part, name, *values):
        self.parts.add(part)
        if not all(measured(v) for v in values):
            self.gaps.append((part, name))


def safe_ratio(a, b):
    return a / b if measured(a) and measured(b) and b else float("nan")


def fmt_figure(fmt, value, unit):
    return (fmt % value) + unit if measured(value) else "-"


def table(results, machine):
    """The table of whatever results there are; returns it as a Table."""
    out = Table()
    add = out.add
    add("Tovik Desktop benchmarks (medians; %s)" % machine)
    s, f = results["startup"]["shell"], results["startup"]["floor"]
    ls, lf = results["long"]["shell"], results["long"]["floor"]
    if s["ticket"] or f["ticket"] or (ls and lf):
        add("")
        add("%-44s %10s %10s %7s  %s" % ("measure", "shell", "floor", "ratio", "goal"))
        add("-" * 88)

    def row(part, name, shell, floor, unit, goal_ratio=None, fmt="%.0f"):
        out.figures(part, name, shell, floor)
        ratio = safe_ratio(shell, floor)
        goal = ""
        if goal_ratio is not None:
            goal = "<= %.2f %s" % (goal_ratio, verdict(ratio, ratio <= goal_ratio))
        add("%-44s %10s %10s %7s  %s" % (name, fmt_figure(fmt, shell, unit),
                                         fmt_figure(fmt, floor, unit),
                                         fmt_figure("%.2f", ratio, ""), goal))

    start = PARTS["startup"]
    if s["ticket"] or f["ticket"]:
        n = len(s["ticket"])
        row(start, "start-up: spawn to first ticket (%d runs)" % n, median(s["ticket"]),
            median(f["ticket"]), " ms", GOAL_START_RATIO)
        row(start, "start-up: spawn to core page bootstrap", median(s["boot"]), median(f["boot"]),
            " ms", GOAL_START_RATIO)

    long_ = PARTS["long"]
    if ls and lf:
        m = len(ls)
        pick = lambda rounds, key: median([r[key] for r in rounds if key in r])  # noqa: E731
        row(long_, "memory: PSS of the tree, main window (%d runs)" % m, mib(pick(ls, "pss_main")),
            mib(pick(lf, "pss_main")), " MiB", GOAL_MEMORY_RATIO)
        row(long_, "memory: PSS of the tree, with second window", mib(pick(ls, "pss_quick")),
            mib(pick(lf, "pss_quick")), " MiB", GOAL_MEMORY_RATIO)
        name = "memory: added by the second window"
        added_s = mib(median([r["pss_quick"] - r["pss_main"] for r in ls]))
        added_f = mib(median([r["pss_quick"] - r["pss_main"] for r in lf]))
        out.figures(long_, name, added_s, added_f)
        add("%-44s %10s %10s %7s  <= %.0f MiB %s" % (
            name, fmt_figure("%.0f", added_s, " MiB"), fmt_figure("%.0f", added_f, " MiB"), "",
            GOAL_QUICK_PSS_MIB, verdict(added_s, added_s <= GOAL_QUICK_PSS_MIB)))
        row(long_, "memory: USS (private) of the tree, main window", mib(pick(ls, "uss_main")),
            mib(pick(lf, "uss_main")), " MiB")
        row(long_, "memory: USS of the tree, with second window", mib(pick(ls, "uss_quick")),
            mib(pick(lf, "uss_quick")), " MiB")
        name = "processes started by the second window"
        new_s = sorted({p for r in ls for p in r["new_procs"]})
        new_f = sorted({p for r in lf for p in r["new_procs"]})
        out.figures(long_, name, *[len(r["new_procs"]) for r in ls + lf])
        add("%-44s %10s %10s %7s  none %s" % (name, ",".join(new_s) or "none",
                                              ",".join(new_f) or "none", "",
                                              verdict(len(new_s), not new_s)))
        name = "processes in the tree (main / with second)"
        counts = [pick(ls, "procs_main"), pick(ls, "procs_quick"), pick(lf, "procs_main"),
                  pick(lf, "procs_quick")]
        out.figures(long_, name, *counts)
        shown = [fmt_figure("%d", c, "") for c in counts]
        add("%-44s %10s %10s" % (name, "%s / %s" % tuple(shown[:2]), "%s / %s" % tuple(shown[2:])))
        name = "quick window: first press to bootstrap"
        first_s, first_f = pick(ls, "first_press_ms"), pick(lf, "first_press_ms")
        out.figures(long_, name, first_s, first_f)
        add("%-44s %10s %10s %7s  <= %.0f ms %s" % (
            name, fmt_figure("%.0f", first_s, " ms"), fmt_figure("%.0f", first_f, " ms"), "",
            GOAL_FIRST_PRESS_MS, verdict(first_s, first_s <= GOAL_FIRST_PRESS_MS)))
        reshows = [t for r in ls for t in r.get("reshow_ms", [])]
        name = "quick window: re-show press to hook (%d)" % len(reshows)
        out.figures(long_, name, median(reshows))
        add("%-44s %10s %10s" % (name, fmt_figure("%.0f", median(reshows), " ms"), "-"))
        row(long_, "idle: CPU of the tree over %.0f s, core page" % IDLE_SECONDS,
            pick(ls, "idle_cpu"), pick(lf, "idle_cpu"), "%", fmt="%.2f")

        add("(start-up: interleaved runs; memory, idle and second window: shell and floor running")
        add(" side by side, each on its own sample core; second window of the floor: a related view)")

    launcher = results.get("launcher")
    if launcher is not None:
        part = PARTS["launcher"]
        direct, relay, own = (launcher.get(k) for k in ("direct", "relay", "launcher"))
        name = "child started directly: %s" % fmt_figure("%.0f", direct, " ms")
        out.figures(part, name, direct, own, relay)
        add("")
        add("%-44s %10s %10s %7s" % ("launcher under Wine", "Tovik cli", "floor", "ratio"))
        add("-" * 88)
        add("%-44s %10s %10s %7s" % (name, fmt_figure("%.0f", own, " ms"),
                                     fmt_figure("%.0f", relay, " ms"),
                                     fmt_figure("%.2f", safe_ratio(own, relay), "")))
        add("(floor: a bare relay that starts the same child and waits, i.e. one more process start)")
    return out


def problems(parts, failures, shown):
    """What keeps the run from being complete: every part asked for (keys of PARTS) has its
    rows in the table, each with its figures. Names the part, and why when it is known."""
    found = ["%s: not measured: %s" % (PARTS[key], why) for key, why in failures]
    failed = {PARTS[key] for key, _ in failures}
    found += ["%s: not measured" % PARTS[key] for key in parts
              if PARTS[key] not in shown.parts and PARTS[key] not in failed]
    found += ["%s: no figure for \"%s\"" % (part, name) for part, name in shown.gaps
              if part not in failed]
    return found


def machine_note():
    load = os.getloadavg()
    return "%s, %d cores, load %.1f %.1f %.1f at the end" % (platform.machine(), os.cpu_count(), *load)


# A few runs of each part: what scripts/test runs to check that every part still measures.
BRIEF = {"startup_runs": 2, "long_runs": 1, "reshows": 2, "launcher_runs": 3}
DEFAULTS = {"startup_runs": 10, "long_runs": 3, "reshows": 5, "launcher_runs": 15}


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    for name, default in DEFAULTS.items():
        parser.add_argument("--" + name.replace("_", "-"), type=int, default=None,
                            help="default %d, %d with --brief" % (default, BRIEF[name]))
    parser.add_argument("--no-launcher", action="store_true", help="skip the Wine part")
    parser.add_argument("--only", choices=tuple(PARTS),
                        help="measure one part only; the table shows that part")
    parser.add_argument("--brief", action="store_true",
                        help="a few runs of each part, on an X display of its own even when "
                             "DISPLAY is set: a check that every part still measures, whose "
                             "figures mean little")
    parser.add_argument("--json", help="also write the raw results to this file")
    args = parser.parse_args()
    for name, default in DEFAULTS.items():
        if getattr(args, name) is None:
            setattr(args, name, BRIEF[name] if args.brief else default)
    return args


def wanted_parts(args):
    counts = {"startup": args.startup_runs, "long": args.long_runs,
              "launcher": 0 if args.no_launcher else args.launcher_runs}
    return [key for key in PARTS if counts[key] > 0 and args.only in (None, key)]


def startup_rounds(display, keys, runs, results):
    for i in range(runs):
        order = ("shell", "floor") if i % 2 == 0 else ("floor", "shell")
        for kind in order:
            ticket, boot = startup_round(kind, display, keys)
            results["startup"][kind]["ticket"].append(ticket)
            results["startup"][kind]["boot"].append(boot)
        print("bench: start-up round %d/%d" % (i + 1, runs), file=sys.stderr)


def long_rounds(display, keys, runs, reshows, results):
    for i in range(runs):
        round_ = long_round(display, keys, reshows)
        for kind in ("shell", "floor"):
            results["long"][kind].append(round_[kind])
        print("bench: memory/idle/second-window round %d/%d" % (i + 1, runs), file=sys.stderr)


def measure_on_display(parts, args, results, failures):
    """The shell's parts, on the display the caller names or on an Xvfb of their own. A part
    that fails is noted in failures and the next one still runs."""
    display = Display()
    own_display = args.brief or not os.environ.get("DISPLAY")
    try:
        try:
            if own_display:
                display.start()
            else:
                display.number = int(os.environ["DISPLAY"].split(":")[1].split(".")[0])
            keys = Keys(":%d" % display.number)
            # One untimed start each: the first start after a build pays for the disk.
            for kind in ("shell", "floor"):
                startup_round(kind, display, keys)
        except Exception as error:  # noqa: BLE001 - whatever it was, no part can run
            failures.extend((key, describe(error)) for key in parts)
            return
        measures = {
            "startup": lambda: startup_rounds(display, keys, args.startup_runs, results),
            "long": lambda: long_rounds(display, keys, args.long_runs, args.reshows, results),
        }
        for key in parts:
            try:
                measures[key]()
            except Exception as error:  # noqa: BLE001 - the other parts are still measured
                failures.append((key, describe(error)))
    finally:
        if own_display:
            display.stop()


def describe(error):
    if isinstance(error, RuntimeError):
        return str(error)
    return "%s: %s" % (type(error).__name__, error)


def main():
    args = arguments()
    # Ended from outside (bounded.py at its limit), it still stops its display and servers.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(128 + signum))
    for path in (SHELL, FLOOR):
        if not os.path.exists(path):
            sys.exit("bench: %s is not built (scripts/bench builds it)" % path)

    parts = wanted_parts(args)
    results = {"startup": {k: {"ticket": [], "boot": []} for k in ("shell", "floor")},
               "long": {"shell": [], "floor": []}}
    failures = []  # (part, why it could not be measured)
    display_parts = [key for key in parts if key != "launcher"]
    if display_parts:
        measure_on_display(display_parts, args, results, failures)
    if "launcher" in parts:
        try:
            results["launcher"] = launcher_bench(args.launcher_runs)
        except Exception as error:  # noqa: BLE001 - the other parts are still printed
            failures.append(("launcher", describe(error)))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)
    shown = table(results, machine_note())
    if args.brief:
        shown.add("(a brief run: %d start-up, %d memory and %d launcher runs; it checks that every "
                  "part measures)" % (args.startup_runs, args.long_runs, args.launcher_runs))
    print("\n".join(shown.lines), flush=True)

    found = problems(parts, failures, shown)
    for problem in found:
        print("bench: " + problem, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
