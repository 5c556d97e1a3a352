"""Every CTest test of a build tree has a time limit of its own, of at most ten minutes.

Without one, CTest waits 1500 s for a test that hangs, and a hung test holds the whole run.

Usage: test_limits.py CTEST BUILD_TREE
"""
import json
import subprocess
import sys

MOST = 600

ctest, tree = sys.argv[1], sys.argv[2]
listing = json.loads(subprocess.run([ctest, "--test-dir", tree, "--show-only=json-v1"],
                                    capture_output=True, check=True).stdout)
tests = listing.get("tests", [])
if len(tests) < 2:
    sys.exit("only %d tests listed in %s" % (len(tests), tree))
bad = []
for test in tests:
    limits = [p["value"] for p in test.get("properties", []) if p["name"] == "TIMEOUT"]
    if not limits:
        bad.append("no limit of its own: %s" % test["name"])
    elif not 0 < float(limits[0]) <= MOST:
        bad.append("limit of %s s: %s" % (limits[0], test["name"]))
for line in bad:
    print(line)
print("%d tests checked, %d without a fitting limit" % (len(tests), len(bad)))
sys.exit(1 if bad else 0)
