"""Paired timings of zorvak-scan --explain against its references, for compare.sh.

Each comparison runs its two commands in turn, PAIRS times (the first of a pair alternating),
and takes the ratio within each pair: a machine that others share slows both of a pair alike.
It prints, per comparison, the median ratio and its spread (quartiles, least and most), and
checks that the scans and yara agree on every file.

Usage: paired.py WORK NODEV_CORPUS DEV_CORPUS SCAN STATIC_SCAN|- RULE PAIRS
"""

import os
import statistics
import subprocess
import sys
import time

work, nodev, dev, scan, static, rule = sys.argv[1:7]
pairs = int(sys.argv[7])
floor = [f"{work}/floor"]
safe_floor = [f"{work}/safe_floor"]


def scanner(binary, jobs, corpus):
    return [binary, "--jobs", str(jobs), "--explain", corpus]


def run(command, corpus, output=subprocess.DEVNULL):
    """Nanoseconds of one run; the corpus is the Windows directory of the scans."""
    env = dict(os.environ, SystemRoot=corpus)
    start = time.perf_counter_ns()
    result = subprocess.run(command, env=env, stdout=output, check=False)
    elapsed = time.perf_counter_ns() - start
    if result.returncode not in (0, 1):  # 1: something was found
        sys.exit(f"{command[0]} exited {result.returncode}")
    return elapsed


def with_corpus(command, corpus):
    """The floors take the corpus first, before a thread count; yara takes it last."""
    if command[0] in (floor[0], safe_floor[0]):
        return command[:1] + [corpus] + command[1:]
    return command + ([corpus] if command[0] == "yara" else [])


def paired(name, reference, measured, corpus, count=pairs):
    """Ratios measured/reference, one a pair."""
    a, b = with_corpus(reference, corpus), with_corpus(measured, corpus)
    run(a, corpus)
    run(b, corpus)  # each once unmeasured: the page cache warm for both
    ratios, times_a, times_b = [], [], []
    for i in range(count):
        if i % 2 == 0:
            ta, tb = run(a, corpus), run(b, corpus)
        else:
            tb, ta = run(b, corpus), run(a, corpus)
        ratios.append(tb / ta)
        times_a.append(ta / 1e6)
        times_b.append(tb / 1e6)
    return name, ratios, statistics.median(times_a), statistics.median(times_b)


def spread(ratios):
    q = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else [ratios[0]] * 3
    return f"{statistics.median(ratios):6.2f}  quartiles {q[0]:.2f}-{q[2]:.2f}  range {min(ratios):.2f}-{max(ratios):.2f}"


def output_of(command, corpus):
    path = f"{work}/out"
    with open(path, "w") as out:
        run(with_corpus(command, corpus), corpus, out)
    with open(path) as out:
        return out.read()


# What each one finds, once: the scans must agree with each other and with yara.
explained = output_of(scanner(scan, 1, nodev), nodev)
found = sorted(l.split("\t", 2)[2] for l in explained.splitlines() if l.startswith("infected\t"))
yara = sorted(l.split(" ", 1)[1] for l in output_of(["yara", "-p", "1", "-r", rule], nodev).splitlines() if l)
same = {
    "--jobs 2 and 4 as --jobs 1": all(output_of(scanner(scan, j, nodev), nodev) == explained for j in (2, 4)),
    "the static scanner as the host build": static == "-" or output_of(scanner(static, 1, nodev), nodev) == explained,
    "yara finds what zorvak-scan finds": found == yara,
}
files = int(output_of(floor, nodev))

results = [
    paired("safe floor / plain floor (nodev)", floor, safe_floor, nodev),
    paired("--jobs 1 / safe floor (nodev)           goal <= 1.5", safe_floor, scanner(scan, 1, nodev), nodev),
    paired("--jobs 1 / safe floor (devices allowed) goal <= 2", safe_floor, scanner(scan, 1, dev), dev),
    paired("--jobs 1 / plain floor (nodev)", floor, scanner(scan, 1, nodev), nodev),
    paired("--jobs 2 / --jobs 1 (nodev)", scanner(scan, 1, nodev), scanner(scan, 2, nodev), nodev),
    paired("--jobs 4 / --jobs 1 (nodev)             goal <= 0.33", scanner(scan, 1, nodev), scanner(scan, 4, nodev), nodev),
    # The safe floor's files shared among four threads, each of which walks the whole tree itself.
    paired("safe floor, 4 threads / 1 (nodev)", safe_floor, safe_floor + ["4"], nodev),
    paired("yara -p 1 / --jobs 1 (nodev)            goal >= 100", scanner(scan, 1, nodev), ["yara", "-p", "1", "-r", rule], nodev),
]
if static != "-":
    results.append(paired("static / host, --jobs 1 (nodev)         goal <= 1.1", scanner(scan, 1, nodev), scanner(static, 1, nodev), nodev))
    results.append(paired("static / host, --jobs 4 (nodev)", scanner(scan, 4, nodev), scanner(static, 4, nodev), nodev))
    # The scanner a responder runs from a rescue system, against the same goals.
    results.append(paired("static --jobs 1 / safe floor (nodev)", safe_floor, scanner(static, 1, nodev), nodev))
    results.append(paired("static --jobs 1 / safe floor (devices)", safe_floor, scanner(static, 1, dev), dev))
    results.append(paired("static --jobs 4 / --jobs 1 (nodev)", scanner(static, 1, nodev), scanner(static, 4, nodev), nodev))

print(f"corpus: {files} files; {len(found)} infected; {pairs} pairs a comparison; {os.cpu_count()} processors")
print(f"{'ratio (measured / reference)':52} median  spread                              medians (ms)")
for name, ratios, ms_a, ms_b in results:
    print(f"{name:52} {spread(ratios)}   {ms_b:9.1f} / {ms_a:.1f}")
for what, ok in same.items():
    print(f"{what}: {'yes' if ok else 'NO'}")
sys.exit(0 if all(same.values()) else 1)
