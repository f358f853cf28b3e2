#!/usr/bin/env bash
# zorvak-scan --explain over a corpus of real PE files against its references, in pairs (see
# paired.py): the plain floor (open, read 4 KiB, close each file), the safe floor (one
# openat2 beneath the root, no link, no other mount; fstat; read 4 KiB; close), the safe
# floor shared among 4 threads (each walking the tree itself, beside --jobs 4), yara -p 1 with
# an equivalent pe-module rule, --jobs 1, 2 and 4, and the static release scanner beside the
# host build and against the safe floor itself. Fails when the scans, or zorvak-scan and yara, disagree on a file.
# The corpus: Wine's own PE files under 2 MB and four copies of the signed test driver, COPIES
# times over (hard links). It is measured twice, as the Windows directory of every scan: on a
# nodev bind mount, which the script makes in a mount namespace of its own (root only) and
# which goes with it, and as it lies, where devices could be opened.
# Usage: compare.sh BUILD_DIR [PAIRS] [COPIES] [STATIC_SCANNER]
#   BUILD_DIR: an optimised host build, e.g. build/host; PAIRS: 10 unless given; COPIES: 10
#   unless given; STATIC_SCANNER: e.g. build/release-linux/cli/zorvak-scan (left out if not given).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [PAIRS] [COPIES] [STATIC_SCANNER]" >&2; exit 2; }
build=$(cd "$1" && pwd)
pairs=${2:-10}
copies=${3:-10}
static=-
[ $# -ge 4 ] && static=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
scan=$build/cli/zorvak-scan
signed=$build/tests/signed_driver.sys
rule=$here/../../rules/zorvak_driver.yar
[ -x "$scan" ] || { echo "$0: no $scan" >&2; exit 2; }
[ "$static" = - ] || [ -x "$static" ] || { echo "$0: no $static" >&2; exit 2; }
[ -f "$signed" ] || { echo "$0: no $signed (build the signed_driver target)" >&2; exit 2; }
command -v yara >/dev/null || { echo "$0: yara is not installed (scripts/setup.sh)" >&2; exit 2; }
[ "$pairs" -ge 2 ] || { echo "$0: at least 2 pairs" >&2; exit 2; }

# The nodev mount lives in a namespace of this script's own: nothing of it outlasts the run.
if [ -z "${ZORVAK_BENCH_PRIVATE:-}" ]; then
  if [ "$(id -u)" -ne 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
    echo "$0: can't make a private mount namespace (needs root and unshare): not measured" >&2
    exit 2
  fi
  exec env ZORVAK_BENCH_PRIVATE=1 unshare --mount --propagation private "$0" "$@"
fi

work=$(mktemp -d)
trap 'umount "$work/nodev" 2>/dev/null; rm -rf "$work"' EXIT
corpus=$work/corpus
"${CC:-cc}" -O2 -o "$work/floor" "$here/floor.c"
"${CC:-cc}" -O2 -pthread -o "$work/safe_floor" "$here/safe_floor.c"

# Hard links where the file system allows them, copies otherwise: the same bytes either way.
one=$work/one
for source in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/i386-linux-gnu/wine/i386-windows; do
  [ -d "$source" ] || continue
  target=$one/$(basename "$source")
  mkdir -p "$target"
  find "$source" -maxdepth 1 -type f -size -2097152c -exec cp -l -t "$target" {} + 2>/dev/null ||
    find "$source" -maxdepth 1 -type f -size -2097152c -exec cp -t "$target" {} +
done
mkdir -p "$one/signed"
for name in rtl8139.sys rtl8169.sys netrtl.sys rtlnic.sys; do cp "$signed" "$one/signed/$name"; done
for i in $(seq "$copies"); do
  mkdir -p "$corpus/copy$i"
  cp -rl "$one/." "$corpus/copy$i" 2>/dev/null || cp -r "$one/." "$corpus/copy$i"
done
rm -rf "$one"

# The same files through a nodev bind mount: no device beneath it can be opened.
mkdir "$work/nodev"
mount --bind "$corpus" "$work/nodev"
mount -o remount,bind,nodev "$work/nodev"
findmnt -n -o OPTIONS "$work/nodev" | grep -qw nodev || { echo "$0: the bind mount is not nodev" >&2; exit 2; }

python3 "$here/paired.py" "$work" "$work/nodev" "$corpus" "$scan" "$static" "$rule" "$pairs"
