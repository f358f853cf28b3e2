#!/usr/bin/env bash
# zorvak-scan --explain over a corpus of real PE files against two references, run one
# after the other in each round: the floor (open, read 4 KiB, close each file) and yara -p 1
# with an equivalent pe-module rule. Prints the medians, scan/floor and yara/scan, and the
# speed-up of --jobs 2 over --jobs 1; fails when zorvak-scan and yara disagree on a file.
# The corpus: Wine's own PE files under 2 MB and four copies of the signed test driver.
# Usage: compare.sh BUILD_DIR [ROUNDS] [COPIES]    (BUILD_DIR: an optimised host build, e.g.
# build/host; COPIES: that many copies of the corpus, 1 unless given). The scans run with the
# corpus as the Windows directory, so that every look-up is the checked one beneath it.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [ROUNDS] [COPIES]" >&2; exit 2; }
build=$(cd "$1" && pwd)
rounds=${2:-5}
copies=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
scan=$build/cli/zorvak-scan
signed=$build/tests/signed_driver.sys
rule=$here/../../rules/zorvak_driver.yar
[ -x "$scan" ] || { echo "$0: no $scan" >&2; exit 2; }
[ -f "$signed" ] || { echo "$0: no $signed (build the signed_driver target)" >&2; exit 2; }
command -v yara >/dev/null || { echo "$0: yara is not installed (scripts/setup.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=$work/corpus
"${CC:-cc}" -O2 -o "$work/floor" "$here/floor.c"

# Hard links where the file system allows them, copies otherwise: the same bytes either way.
for source in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/i386-linux-gnu/wine/i386-windows; do
  [ -d "$source" ] || continue
  target=$corpus/$(basename "$source")
  mkdir -p "$target"
  find "$source" -maxdepth 1 -type f -size -2097152c -exec cp -l -t "$target" {} + 2>/dev/null ||
    find "$source" -maxdepth 1 -type f -size -2097152c -exec cp -t "$target" {} +
done
mkdir -p "$corpus/signed"
for name in rtl8139.sys rtl8169.sys netrtl.sys rtlnic.sys; do cp "$signed" "$corpus/signed/$name"; done
if [ "$copies" -gt 1 ]; then
  mv "$corpus" "$work/one"
  for i in $(seq "$copies"); do
    mkdir -p "$corpus/copy$i"
    cp -rl "$work/one/." "$corpus/copy$i" 2>/dev/null || cp -r "$work/one/." "$corpus/copy$i"
  done
  rm -rf "$work/one"
fi
files=$(find "$corpus" -type f | wc -l)
bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f\n", s }')

now() { date +%s%N; }
# Runs a command ROUNDS times after one unmeasured run (the page cache warm for all three);
# appends each run's nanoseconds to $work/NAME.
measure() {
  local name=$1 start
  shift
  start=$(now)
  "$@" >"$work/$name.out" || [ $? -eq 1 ] # zorvak-scan: 1 when it found something
  echo $(($(now) - start)) >>"$work/$name.times"
}
measure warm-floor "$work/floor" "$corpus"
measure warm-yara yara -p 1 -r "$rule" "$corpus"
measure warm-scan env SystemRoot="$corpus" "$scan" --jobs 1 --explain "$corpus"
for _ in $(seq "$rounds"); do
  measure floor "$work/floor" "$corpus"
  measure yara yara -p 1 -r "$rule" "$corpus"
  measure scan env SystemRoot="$corpus" "$scan" --jobs 1 --explain "$corpus"
  measure scan2 env SystemRoot="$corpus" "$scan" --jobs 2 --explain "$corpus"
done

python3 - "$work" "$files" "$bytes" "$(nproc)" <<'PY'
import statistics, sys
work, files, size, cpus = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
def median(name):
    return statistics.median(int(line) for line in open(f"{work}/{name}.times")) / 1e6
floor, yara, scan, scan2 = (median(n) for n in ("floor", "yara", "scan", "scan2"))
scan_found = sorted(l.split("\t", 2)[2].rstrip("\n") for l in open(f"{work}/scan.out") if l.startswith("infected\t"))
yara_found = sorted(l.split(" ", 1)[1].rstrip("\n") for l in open(f"{work}/yara.out") if l.strip())
judged = sum(1 for _ in open(f"{work}/scan.out"))
print(f"corpus                      {files} files, {size / 1e6:.0f} MB; zorvak-scan judged {judged}")
print(f"floor (open, 4 KiB, close)  {floor:9.1f} ms  (median of the rounds)")
print(f"yara -p 1                   {yara:9.1f} ms")
print(f"zorvak-scan --jobs 1        {scan:9.1f} ms")
print(f"zorvak-scan --jobs 2        {scan2:9.1f} ms  ({cpus} processors)")
print(f"scan / floor                {scan / floor:9.2f}   (goal: at most 2)")
print(f"yara / scan                 {yara / scan:9.2f}   (goal: at least 50)")
print(f"--jobs 2 speed-up           {scan / scan2:9.2f}")
same_output = open(f"{work}/scan.out").read() == open(f"{work}/scan2.out").read()
print(f"--jobs 2 output as --jobs 1 {same_output}")
same = scan_found == yara_found and judged == files and same_output
print(f"infected: zorvak-scan {len(scan_found)}, yara {len(yara_found)}, same files: {scan_found == yara_found}")
sys.exit(0 if same else 1)
PY
