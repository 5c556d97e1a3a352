"""Prints why each test that CTest skipped did not run, from the JUnit file of the run.

Usage: skip_reasons.py JUNIT_FILE

CTest names a skipped test but shows its output only with -V. A test that cannot run on this
machine says why on its output; this prints that, one line per test, so that a skip is read
with its reason wherever the run is read. Prints nothing when no test was skipped or the file
is missing (a run that ended before CTest wrote it has said why already).
"""

import sys
import xml.etree.ElementTree as ElementTree


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        suite = ElementTree.parse(sys.argv[1]).getroot()
    except (OSError, ElementTree.ParseError):
        return 0
    for case in suite.iter("testcase"):
        if case.find("skipped") is None:
            continue
        said = [line.strip() for line in (case.findtext("system-out") or "").splitlines()]
        said = [line for line in said if line]
        print("skipped: %s: %s" % (case.get("name"), said[-1] if said else "(it said nothing)"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
