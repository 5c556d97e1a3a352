#!/usr/bin/env python3
"""Runs a test that needs 127.0.0.1:80 where it can have it, for any user.

Usage: own_network.py COMMAND [ARGUMENTS...]

The command runs in a network namespace of its own, made with a user namespace in which the
caller is root (`unshare --user --map-root-user --net`, from util-linux), with its loopback
interface up. There port 80 can be bound without privileges, and no other run on the machine
holds it. The X display is still reached through its socket file (only the abstract socket
stays behind with the host's network), and every process is still the caller's as far as
the rest of the machine is concerned.

Where no such namespace can be made, the command runs on the machine's own network if port
80 can be bound there (a privileged caller). Where neither is possible, nothing runs: this
script says why and exits with SKIPPED (77), which CTest reads as a skip, never as a pass.
Otherwise the exit code is the command's.
"""

import errno
import fcntl
import os
import socket
import struct
import subprocess
import sys

SKIPPED = 77
PORT = 80

SIOCGIFFLAGS = 0x8913
SIOCSIFFLAGS = 0x8914
IFF_UP = 0x1


def say(message):
    print("own_network.py: " + message, file=sys.stderr, flush=True)


def loopback_up():
    """Brings the namespace's loopback interface up (a new namespace has it down)."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH", b"lo", 0)
        flags = struct.unpack("16sH", fcntl.ioctl(s, SIOCGIFFLAGS, request)[:18])[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags | IFF_UP))


def bind_error():
    """None when 127.0.0.1:80 can be bound here, else the error that refused it."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        # As the sample core binds it, so that a port left in TIME_WAIT still counts as free.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", PORT))
        except OSError as error:
            return error
    return None


def in_namespace(arguments):
    return ["unshare", "--user", "--map-root-user", "--net", "--",
            sys.executable, os.path.abspath(__file__), "--inside"] + arguments


def inside(arguments):
    """In the new namespace: the loopback interface up, then the command (or, to probe, a
    bind of the port)."""
    try:
        loopback_up()
    except OSError as error:
        say("the loopback interface does not come up: %s" % error)
        return 1
    if arguments == ["--probe"]:
        error = bind_error()
        if error:
            say("port %d cannot be bound in the namespace: %s" % (PORT, error))
        return 1 if error else 0
    os.execvp(arguments[0], arguments)


def namespace_refused():
    """None when a namespace of the caller's own can be made and port 80 bound in it, else
    what unshare or the probe said."""
    try:
        probe = subprocess.run(in_namespace(["--probe"]), stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=60)
    except FileNotFoundError:
        return "unshare is not installed"
    except subprocess.TimeoutExpired:
        return "unshare did not end within 60 s"
    if probe.returncode == 0:
        return None
    said = " ".join((probe.stderr or probe.stdout).split())
    return said or "unshare ended with code %d" % probe.returncode


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if sys.argv[1] == "--inside":
        return inside(sys.argv[2:])
    command = sys.argv[1:]
    refused = namespace_refused()
    if refused is None:
        # The command takes this process's place, so that whoever ends this script ends it.
        os.execvp("unshare", in_namespace(command))
    error = bind_error()
    if error is None:
        say("no network namespace of our own (%s); the machine's own port %d is used"
            % (refused, PORT))
        os.execvp(command[0], command)
    if error.errno == errno.EACCES:
        say("SKIPPED: this needs port %d of 127.0.0.1, and the machine allows this user "
            "neither a network namespace of its own (%s) nor binding that port (%s)"
            % (PORT, refused, error.strerror))
        return SKIPPED
    say("no network namespace of our own (%s), and port %d of the machine is not free: %s"
        % (refused, PORT, error))
    return 1


if __name__ == "__main__":
    sys.exit(main())
