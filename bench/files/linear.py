"""Whether the commands that act on each file of the drivers directory cost in proportion to
their number: --restore-all, --list-quarantine, a removal (a scan of infected copies of the
signed test driver) and --explain, each run on SMALL and on LARGE files in turn (pairs), the
ratio per pair of the time a file at LARGE to the time a file at SMALL. Linear is 1; the goal
is at most 1.5. Also the peak memory of each, at both sizes. The directories are made afresh
before each run and are not timed.

Usage: linear.py BUILD_DIR [PAIRS] [SMALL] [LARGE]   (BUILD_DIR: an optimised host build)
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
small = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
large = int(sys.argv[4]) if len(sys.argv) > 4 else 8000
scan = os.path.join(build, "cli", "zorvak-scan")
signed = os.path.join(build, "tests", "signed_driver.sys")
for needed in (scan, signed, "/usr/bin/time"):
    if not os.path.exists(needed):
        sys.exit(f"{sys.argv[0]}: no {needed}")


def windows(work, count, name):
    """A Windows directory whose drivers directory holds count files of that name pattern."""
    root = os.path.join(work, "Windows")
    shutil.rmtree(root, ignore_errors=True)
    drivers = os.path.join(root, "System32", "Drivers")
    os.makedirs(drivers)
    for i in range(count):
        try:
            os.link(signed, os.path.join(drivers, name % i))
        except OSError:  # another file system: a copy, the same bytes
            shutil.copyfile(signed, os.path.join(drivers, name % i))
    return root, drivers


COMMANDS = {
    "--restore-all": ("d%05d.sys.qelbackup", lambda root, drivers: ["--root", root, "--restore-all"]),
    "--list-quarantine": ("d%05d.sys.qelbackup", lambda root, drivers: ["--root", root, "--list-quarantine"]),
    "removal": ("d%05d.sys", lambda root, drivers: ["--root", root, "--quiet"]),
    "--explain": ("d%05d.sys", lambda root, drivers: ["--jobs", "1", "--explain", drivers]),
}


def run(work, what, count):
    """Seconds a file, and the peak memory in KiB, of one run on count files."""
    pattern, arguments = COMMANDS[what]
    root, drivers = windows(work, count, pattern)
    env = dict(os.environ, SystemRoot=root)
    # GNU time tells the scanner's own peak: a child of this process would count Python's.
    peak = os.path.join(work, "peak")
    start = time.perf_counter()
    status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak, scan] + arguments(root, drivers), env=env,
                            stdout=subprocess.DEVNULL, check=False).returncode
    elapsed = time.perf_counter() - start
    if status not in (0, 1):
        sys.exit(f"{what} on {count} files exited {status}")
    with open(peak) as told:
        return elapsed / count, int(told.read().split()[-1])


with tempfile.TemporaryDirectory() as work:
    print(f"{pairs} pairs of {small} and {large} files; ratio = time a file at {large} / at {small} (goal <= 1.5)")
    for what in COMMANDS:
        ratios, memory = [], {small: 0, large: 0}
        for i in range(pairs):
            order = (small, large) if i % 2 == 0 else (large, small)
            seen = {}
            for count in order:
                seen[count], peak = run(work, what, count)
                memory[count] = max(memory[count], peak)
            ratios.append(seen[large] / seen[small])
        print(f"{what:18} {statistics.median(ratios):5.2f}  range {min(ratios):.2f}-{max(ratios):.2f}   "
              f"peak memory {memory[small] / 1024:.1f} / {memory[large] / 1024:.1f} MiB")
