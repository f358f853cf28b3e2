#!/usr/bin/env bash
# Rebuilds the release of this tree from a copy in another folder, on a clock two days
# ahead, and compares it byte for byte with DIST, the release that scripts/release.sh made
# from this tree. Names the first differing file and offset; also fails when a shipped
# file holds the folder of either build.
#   bash tests/release/reproducible.sh DIST
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh" reproducible "$@"
# A longer path than the first build's, so that a leaked path also shifts every offset.
copy=$work/a/second/folder/of/another/length/zorvak-killer
mkdir -p "$copy"
# The files git would hand a second machine: tracked and new ones, no build tree.
(cd "$repo" && git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$copy"

# The copy has no history: the date of the commit comes from this checkout.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
clock=()
if command -v faketime >/dev/null; then
    clock=(faketime -f +2d)
else
    echo "!!!!! faketime is not installed: the second build runs on the same clock, later" >&2
    sleep 2
fi
echo "reproducible: second build in $copy${clock:+ (clock ${clock[*]:1})}"
"${clock[@]}" bash "$copy/scripts/release.sh" --out "$work/dist" >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log"; echo "reproducible: the second build failed" >&2; exit 1; }

python3 "$repo/tests/release/compare_release.py" "$dist" "$work/dist" --forbid "$repo" --forbid "$work"
