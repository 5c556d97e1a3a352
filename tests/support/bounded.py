"""Runs a test command within a time limit and ends everything it started, however it ends.

Usage: bounded.py SECONDS COMMAND [ARGUMENTS...]

CTest ends a test at its limit by killing the one process it started. Whatever that process
had started would run on: an X server, a browser's helpers, a Windows program under Wine,
holding CTest's output pipe and the machine. So a test that starts programs runs under this
script, with a limit of its own below CTest's: at that limit the command is ended and the
test fails, naming the limit. Whether the command ended by itself or was ended, every process
it started that still runs is then ended too. This process takes in every orphaned
descendant (it is their subreaper), so programs that detach from their parent, as Wine's do,
are found as well. Left alone are the Wine server and Wine's own programs of the system
folder, which the whole prefix shares and which its server owner ends. Should CTest end this
script first, the command goes with it (it is started with a parent-death signal).

The exit code is the command's, or 1 when the limit ended it.
"""

import ctypes
import os
import signal
import sys
import time

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36

libc = ctypes.CDLL(None, use_errno=True)


def children_of(pid, zombies=False):
    """The ids of the processes whose parent is pid: the running ones, or the ended ones that
    wait to be collected."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
        except OSError:
            continue
        # After the name: state, then the parent's id. A zombie is already gone.
        if int(fields[1]) == pid and (fields[0] == b"Z") == zombies:
            found.append(int(entry))
    return found


def shared_by_the_prefix(pid):
    """Whether the process is the Wine server or a Wine program of the system folder."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as cmdline:
            line = cmdline.read().replace(b"\0", b" ").strip()
    except OSError:
        return False
    return b"wineserver" in line.split(b" ")[0] or line.lower().startswith(b"c:\\windows\\system32\\")


def reap(keep=None):
    """Collects the ended children, so that none stays a zombie; keep is left for its owner."""
    for pid in children_of(os.getpid(), zombies=True):
        if pid == keep:
            continue
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass


def end_descendants():
    """Kills every process below this one but the prefix's shared ones; returns their count."""
    ended = set()
    for _ in range(50):
        pending = [os.getpid()]
        targets = []
        while pending:
            for child in children_of(pending.pop()):
                if shared_by_the_prefix(child):
                    continue
                targets.append(child)
                pending.append(child)
        if not targets:
            break
        for pid in targets:
            try:
                os.kill(pid, signal.SIGKILL)
                ended.add(pid)
            except ProcessLookupError:
                pass
        time.sleep(0.1)
        reap()
    reap()
    return len(ended)


def die_with_parent():
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    limit = float(sys.argv[1])
    command = sys.argv[2:]
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("bounded.py: cannot take in orphaned processes (errno %d)" % ctypes.get_errno(),
              file=sys.stderr)
        return 1
    import subprocess

    program = subprocess.Popen(command, preexec_fn=die_with_parent)
    deadline = time.monotonic() + limit
    code = None
    while code is None:
        try:
            code = program.wait(timeout=max(0.0, min(0.5, deadline - time.monotonic())))
        except subprocess.TimeoutExpired:
            reap(keep=program.pid)
            if time.monotonic() >= deadline:
                break
    if code is None:
        print("bounded.py: %s still ran after its limit of %g s; ended" % (command[0], limit),
              file=sys.stderr)
        program.kill()
        program.wait()
        code = 1
    left = end_descendants()
    if left:
        print("bounded.py: ended %d process(es) that %s had left running" % (left, command[0]),
              file=sys.stderr)
    return code


if __name__ == "__main__":
    sys.exit(main())
