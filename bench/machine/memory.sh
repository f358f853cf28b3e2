#!/usr/bin/env bash
# zorvak-scan --machine over a large described machine and a large drivers directory,
# against the same program over machines/clean.json and an empty drivers directory: prints
# each run's maximum resident set and their ratio. The model's call record stays off for the
# whole run, so what grows is what the run keeps (the model's processes, the surveys' file
# lists), not one record for every call made.
# Usage: memory.sh SCANNER [PROCESSES] [FILES]    (SCANNER: zorvak-scan of an optimised host build;
# PROCESSES at most 4,083, as a machine holds 4,096 processes and clean.json has 13)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 SCANNER [PROCESSES] [FILES]" >&2; exit 2; }
scan=$(realpath "$1")
processes=${2:-0}
files=${3:-50000}
here=$(cd "$(dirname "$0")" && pwd)
machines=$here/../../machines
[ -x "$scan" ] || { echo "$0: no $scan" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "$0: /usr/bin/time is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# clean.json with PROCESSES more processes, each with two threads: every one is walked by
# the census and by the thread listing.
python3 - "$machines/clean.json" "$processes" > "$work/large.json" <<'PY'
import json, sys
machine = json.load(open(sys.argv[1]))
for n in range(int(sys.argv[2])):
    pid = 100000 + 4 * n
    machine["processes"].append({"pid": pid, "ppid": 4, "exe": f"worker{n}.exe", "threads": [
        {"tid": 4 * (pid + 1), "teb": "0x7FFDE000", "stackBase": "0x00090000", "start": "0x01001476"},
        {"tid": 4 * (pid + 2), "teb": "0x7FFDD000", "stackBase": "0x000A0000", "start": "0x01001476"}]})
json.dump(machine, sys.stdout)
PY
mkdir -p "$work/small/WINDOWS/system32/drivers" "$work/large/WINDOWS/system32/drivers"
(cd "$work/large/WINDOWS/system32/drivers" && seq -f "driver%05g.sys" 1 "$files" | xargs -r touch)

max_rss() { # KiB
  /usr/bin/time -v "$scan" --machine "$1" --root "$2" --quiet 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ {print $2}'
}
small=$(max_rss "$machines/clean.json" "$work/small/WINDOWS")
large=$(max_rss "$work/large.json" "$work/large/WINDOWS")
echo "max RSS, clean.json and an empty drivers directory: $small KiB"
echo "max RSS, $processes more processes and $files drivers:    $large KiB"
awk -v s="$small" -v l="$large" 'BEGIN {printf "large/small: %.2f\n", l / s}'
