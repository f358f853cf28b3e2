#!/usr/bin/env bash
# Runs the version/certificate fuzz target for a bounded time over the generated seeds,
# the kept corpus (earlier crashes among them) and a working corpus in the build tree.
# Usage: run_fuzz.sh BUILD_DIR SECONDS    (BUILD_DIR configured with the fuzz preset)
# Exits non-zero when the target crashes; the input is left in BUILD_DIR/fuzz/artifacts.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR SECONDS" >&2; exit 2; }
build=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)

fuzzer=$build/fuzz/version_certificate_fuzzer
[ -x "$fuzzer" ] || { echo "$0: no $fuzzer (configure with --preset fuzz and build it)" >&2; exit 2; }
seeds=$build/fuzz/seeds
work=$build/fuzz/corpus-work
artifacts=$build/fuzz/artifacts
mkdir -p "$seeds" "$work" "$artifacts"
"$build/fuzz/make_fuzz_seeds" "$seeds"

# New inputs go to the first directory; the kept corpus stays as committed.
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$work" "$seeds" "$here/corpus"
