"""Every CTest name of a build tree is printable ASCII and says the same in every build.

Tools that read CTest's output choke on raw bytes, and a name that GoogleTest made from a
parameter's raw memory ("56-byte object <...>") carries pointers that differ from build to
build, so one case could not be picked or followed over time. Such a table needs a name
generator.
"""
import re
import subprocess
import sys

ctest, tree = sys.argv[1], sys.argv[2]
listing = subprocess.run([ctest, "--test-dir", tree, "-N"], capture_output=True, check=True).stdout
names = [m.group(1) for m in re.finditer(rb"^\s*Test\s+#\d+: (.*)$", listing, re.M)]
if len(names) < 2:
    sys.exit("only %d tests listed in %s" % (len(names), tree))
bad = []
for name in names:
    if any(b < 0x20 or b > 0x7E for b in name):
        bad.append("not printable ASCII: %r" % name)
    elif re.search(rb"\d+-byte object <", name):
        bad.append("named from raw memory: %s" % name.decode())
for line in bad:
    print(line)
print("%d names checked, %d bad" % (len(names), len(bad)))
sys.exit(1 if bad else 0)
