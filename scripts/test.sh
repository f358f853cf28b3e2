#!/usr/bin/env bash
# Builds all three builds and runs every test: host unit tests under the sanitizers,
# a bounded fuzz run, the static check of the 32-bit release, the release archives (built
# twice and compared, signed with a throwaway key, run in an empty root), end-to-end tests
# under Wine of the 64-bit build and, on an emulated CPU, of the 32-bit release itself.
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
# The fleet test's own account: how many hosts it ran, and the play against ansible's ping.
grep -h '^fleet: ' build/host-asan/Testing/Temporary/LastTest.log || echo "fleet: the fleet test said nothing (not run?)"

step "fuzz: version reader and certificate table"
cmake --preset ci-fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs" --target version_certificate_fuzzer make_fuzz_seeds
bash fuzz/run_fuzz.sh build/fuzz "${ZORVAK_FUZZ_SECONDS:-60}"

step "win32: the release build and its static check"
cmake --preset ci-win32 >/dev/null
cmake --build --preset win32 -j"$jobs"
ctest --preset win32

step "release: the archives of scripts/release.sh, what they ship, signing, and a rebuild compared byte for byte"
bash tests/release/run.sh

step "win64: end-to-end tests under Wine"
cmake --preset ci-win64 >/dev/null
cmake --build --preset win64 -j"$jobs"
ctest --preset win64 --label-exclude release32

step "win32: end-to-end test of the release under 32-bit Wine on an emulated CPU"
started=$(date +%s)
if ! why=$(source scripts/wine-env.sh && wine_env_runs_32bit); then
    printf '\n!!!!! SKIPPED: the end-to-end test of the 32-bit release: %s\n\n' "$why"
fi
# Verbose: the test takes minutes, and its log shows each step and the time it took.
ctest --preset win64 --label-regex release32 --verbose
echo "win32: the 32-bit part took $(($(date +%s) - started)) s"
echo "test: everything took ${SECONDS} s"
