#!/usr/bin/env bash
# How a scan's time grows with the machine: zorvak-scan --machine over descriptions that grow
# in one direction (generate.py: lsass.exe processes, other processes, threads, modules), at
# N = 100 to 3200, against a clean machine. With a second scanner (an older build), both run
# on each file in turn, and the table gives their ratio. With CALLGRIND=1, instruction counts
# (valgrind) at N = 400 and 1600 replace the times: their ratio is 4 where the cost is in
# proportion to N, 16 where it grows with its square.
# Usage: scale.sh SCANNER [BASELINE] [KIND...]   (scanners of an optimised host build)
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 SCANNER [BASELINE] [KIND...]" >&2; exit 2; }
scan=$(realpath "$1")
shift
base=""
if [ $# -ge 1 ] && [ -x "$1" ]; then
  base=$(realpath "$1")
  shift
fi
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(lsass processes threads modules)
here=$(cd "$(dirname "$0")" && pwd)
sizes=${SIZES:-"100 200 400 800 1600 3200"}
[ -x "$scan" ] || { echo "$0: no $scan" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/WINDOWS/system32/drivers"

seconds() { # best of three, so that a busy moment of the machine does not count
  local best="" start end took
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$1" --machine "$2" --root "$work/WINDOWS" --quiet >/dev/null 2>&1 || [ $? -le 3 ] ||
      { echo "$0: $1 failed on $2" >&2; exit 1; }
    end=$(date +%s.%N)
    took=$(awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f", e - s}')
    best=$(awk -v b="$best" -v t="$took" 'BEGIN {print ((b == "" || t < b) ? t : b)}')
  done
  echo "$best"
}

instructions() { # the scan's own status says what it found: 0 to 3 are all fine here
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" --machine "$2" --root "$work/WINDOWS" \
    --quiet >/dev/null 2>"$work/valgrind.txt" || [ $? -le 3 ] || { echo "$0: $1 failed on $2" >&2; exit 1; }
  awk '/Collected/ {print $4}' "$work/valgrind.txt"
}

ratio() { awk -v s="$1" -v l="$2" 'BEGIN {printf "%.2f", l / s}'; }

if [ "${CALLGRIND:-0}" = 1 ]; then
  command -v valgrind >/dev/null || { echo "$0: valgrind is not installed" >&2; exit 2; }
  printf "%-13s %14s %14s %6s" kind "Ir at 400" "Ir at 1600" ratio
  [ -z "$base" ] || printf " %14s %14s %6s" "baseline 400" "baseline 1600" ratio
  printf "\n"
  for kind in "${kinds[@]}"; do
    python3 "$here/generate.py" "$kind" 400 >"$work/m400.json"
    python3 "$here/generate.py" "$kind" 1600 >"$work/m1600.json"
    small=$(instructions "$scan" "$work/m400.json")
    large=$(instructions "$scan" "$work/m1600.json")
    printf "%-13s %14s %14s %6s" "$kind" "$small" "$large" "$(ratio "$small" "$large")"
    if [ -n "$base" ]; then
      small=$(instructions "$base" "$work/m400.json")
      large=$(instructions "$base" "$work/m1600.json")
      printf " %14s %14s %6s" "$small" "$large" "$(ratio "$small" "$large")"
    fi
    printf "\n"
  done
  exit 0
fi

printf "%-13s %6s %9s" kind N seconds
[ -z "$base" ] || printf " %9s %7s" baseline ratio
printf "\n"
for kind in "${kinds[@]}"; do
  for n in $sizes; do
    python3 "$here/generate.py" "$kind" "$n" >"$work/m.json"
    now=$(seconds "$scan" "$work/m.json")
    printf "%-13s %6s %9s" "$kind" "$n" "$now"
    if [ -n "$base" ]; then
      then_=$(seconds "$base" "$work/m.json")
      printf " %9s %7.1f" "$then_" "$(awk -v a="$then_" -v b="$now" 'BEGIN {print (b > 0 ? a / b : 0)}')"
    fi
    printf "\n"
  done
done
