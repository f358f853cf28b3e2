#!/usr/bin/env bash
# Builds all three builds and runs every test: host unit tests under the sanitizers,
# a bounded fuzz run, the static check of the 32-bit release, end-to-end tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
# The ci-* configure presets share the build trees of the presets of the same name and add
# -Werror and ZORVAK_REQUIRE_TESTS, so that no test is left out for want of a tool.
step() { printf '\n== %s\n' "$*"; }

step "host: engine, scanner and unit tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake --preset ci-host-asan >/dev/null
cmake --build --preset host-asan -j"$jobs"
ctest --preset host-asan -j"$jobs"

step "fuzz: version reader and certificate table"
cmake --preset ci-fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs" --target version_certificate_fuzzer make_fuzz_seeds
bash fuzz/run_fuzz.sh build/fuzz "${ZORVAK_FUZZ_SECONDS:-60}"

step "win32: the release build and its static check"
cmake --preset ci-win32 >/dev/null
cmake --build --preset win32 -j"$jobs"
ctest --preset win32

step "win64: end-to-end tests under Wine"
cmake --preset ci-win64 >/dev/null
cmake --build --preset win64 -j"$jobs"
ctest --preset win64
