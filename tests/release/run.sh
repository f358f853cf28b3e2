#!/usr/bin/env bash
# The release's tests: scripts/release.sh makes the unsigned archives (into build/release-dist,
# leaving dist/ to the user), then what they ship is checked, a throwaway key signs them, and
# a second build in another folder on another clock must give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."
# Unsigned, whatever the caller's settings: the checks below compare with an unsigned build.
unset ZORVAK_SIGN_PKCS12 ZORVAK_SIGN_PASSWORD_FILE
python3 tests/release/test_compare_release.py
dist=build/release-dist
rm -rf "$dist"
bash scripts/release.sh --out "$dist"
bash tests/release/shipped.sh "$dist"
bash tests/release/signing.sh "$dist"
bash tests/release/reproducible.sh "$dist"
