#!/usr/bin/env bash
# Sweeps the same generated drivers directory with the engine (sweep_bench) and with
# Debian's yara and an equivalent rule, and prints both rates and their ratio.
# Usage: compare.sh BUILD_DIR [YARA_ROUNDS]    (BUILD_DIR: a host build with sweep_bench)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [YARA_ROUNDS]" >&2; exit 2; }
build=$(cd "$1" && pwd)
rounds=${2:-20}
here=$(cd "$(dirname "$0")" && pwd)
bench=$build/bench/sweep/sweep_bench
rule=$here/../../rules/zorvak_driver.yar
[ -x "$bench" ] || { echo "$0: no $bench" >&2; exit 2; }
command -v yara >/dev/null || { echo "$0: yara is not installed (scripts/setup.sh)" >&2; exit 2; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
drivers=$root/Windows/System32/Drivers

"$bench" --dir "$root" --per-file "$root/per-file.csv" --benchmark_out="$root/bench.json" \
  --benchmark_out_format=json --benchmark_min_time=2
files=$(find "$drivers" -maxdepth 1 -type f | wc -l)

# yara, one thread like the engine; process start and rule compilation measured apart.
mkdir "$root/empty"
now() { date +%s%N; }
start=$(now)
for _ in $(seq "$rounds"); do yara -p 1 "$rule" "$root/empty" >/dev/null; done
startup=$(( ($(now) - start) / rounds ))
start=$(now)
for _ in $(seq "$rounds"); do yara -p 1 "$rule" "$drivers" >"$root/yara.txt"; done
per_run=$(( ($(now) - start) / rounds ))

python3 - "$root" "$files" "$per_run" "$startup" <<'PY'
import csv, json, os, sys
root, files, per_run, startup = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
report = json.load(open(os.path.join(root, "bench.json")))
rates = {b["name"].split("/real_time")[0]: b["files/s"] for b in report["benchmarks"]}
engine_found = sorted(r["name"] for r in csv.DictReader(open(os.path.join(root, "per-file.csv"))) if r["infected"] == "1")
yara_found = sorted(os.path.basename(line.split(" ", 1)[1].strip()) for line in open(os.path.join(root, "yara.txt")) if line.strip())
yara_rate = files / (per_run / 1e9)
yara_scan_rate = files / (max(per_run - startup, 1) / 1e9)
verdicts = rates["Verdicts/500_files"]
print()
print(f"files swept                        {files}")
print(f"engine, verdicts only              {verdicts:10.0f} files/s")
print(f"engine, whole sweep                {rates['Sweep/500_files']:10.0f} files/s")
print(f"yara -p 1, whole run               {yara_rate:10.0f} files/s  ({per_run / 1e6:.1f} ms a run)")
print(f"yara -p 1, less start-up           {yara_scan_rate:10.0f} files/s  (start-up {startup / 1e6:.1f} ms)")
print(f"ratio engine / yara                {verdicts / yara_rate:10.2f} (whole run), {verdicts / yara_scan_rate:.2f} (less start-up)")
print(f"infected: engine {len(engine_found)}, yara {len(yara_found)}, same files: {engine_found == yara_found}")
sys.exit(0 if engine_found == yara_found else 1)
PY
