#!/usr/bin/env bash
# Builds the release archives, one per platform, into dist/ (or --out DIR):
#   zorvak-killer-VERSION-windows.zip        the dialog program, zorvak-scan.exe, README.md,
#                                            the YARA rule, docs/, ansible/, SHA256SUMS, and
#                                            the 64-bit scanner as x64/zorvak-scan.exe
#   zorvak-killer-VERSION-linux-x86_64.tar.gz  zorvak-scan (statically linked), README.md,
#                                            docs/, ansible/, SHA256SUMS
# The same commit gives the same bytes: every date comes from SOURCE_DATE_EPOCH (default:
# the commit's time), and the release-* presets keep build paths and time stamps out.
#
# Signing (Authenticode, both Windows programs): ZORVAK_SIGN_PKCS12 names a PKCS#12 file,
# ZORVAK_SIGN_PASSWORD_FILE a file holding its password. The password goes to osslsigncode
# through that file only, never on a command line or in any output. Without both settings
# the programs are left unsigned, and this script says so.
set -euo pipefail
cd "$(dirname "$0")/.."

out=dist
while [ $# -gt 0 ]; do
    case $1 in
    --out)
        [ $# -ge 2 ] || { echo "release: --out needs a directory" >&2; exit 2; }
        out=$2
        shift 2
        ;;
    *)
        echo "usage: bash scripts/release.sh [--out DIR]" >&2
        exit 2
        ;;
    esac
done

log() { echo "release: $*" >&2; }
fail() { log "$*"; exit 1; }

# Decided before anything is built: a half-given key must not end in an unsigned release.
sign=""
pkcs12=${ZORVAK_SIGN_PKCS12:-}
password_file=${ZORVAK_SIGN_PASSWORD_FILE:-}
if [ -n "$pkcs12" ] || [ -n "$password_file" ]; then
    [ -n "$pkcs12" ] && [ -n "$password_file" ] ||
        fail "set both ZORVAK_SIGN_PKCS12 and ZORVAK_SIGN_PASSWORD_FILE, or neither"
    [ -r "$pkcs12" ] || fail "ZORVAK_SIGN_PKCS12: cannot read $pkcs12"
    [ -r "$password_file" ] || fail "ZORVAK_SIGN_PASSWORD_FILE: cannot read $password_file"
    sign=yes
fi

bash scripts/setup.sh

if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    log "note: the tree differs from its commit, so these archives are not the commit's release"
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
        fail "not a git checkout: set SOURCE_DATE_EPOCH to the commit's time"
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH is not a number of seconds: $SOURCE_DATE_EPOCH"
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C

# The program's own version block names the version, as the scanner's build reads it.
version=$(sed -n 's/.*VALUE "FileVersion", "\([0-9][0-9.]*\)".*/\1/p' res/zorvak_killer_gui.rc | head -n1)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
    fail "no FileVersion a.b.c.d in res/zorvak_killer_gui.rc"

jobs=$(nproc)
for preset in release-win32 release-win64 release-linux; do
    log "building $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$jobs"
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/windows" "$stage/windows/x64" "$stage/linux"
install -m 755 build/release-win32/ui/zorvak_killer_gui.exe build/release-win32/cli/zorvak-scan.exe "$stage/windows/"
install -m 755 build/release-win64/cli/zorvak-scan.exe "$stage/windows/x64/"
install -m 755 build/release-linux/cli/zorvak-scan "$stage/linux/"
install -m 644 README.md rules/zorvak_driver.yar "$stage/windows/"
install -m 644 README.md "$stage/linux/"
# What a responder needs offline, in both: the report's description and schema, the role.
for dir in "$stage/windows" "$stage/linux"; do
    install -D -m 644 -t "$dir/docs" docs/report.md docs/report.schema.json
    # The role and its example files, not the reports or an inventory of real machines.
    for file in ansible/README.md ansible/ansible.cfg ansible/inventory.example.yml ansible/scan.yml \
        $(find ansible/roles/zorvak_scan -type f -name '*.yml' | LC_ALL=C sort); do
        install -D -m 644 "$file" "$dir/$file"
    done
done

if [ -n "$sign" ]; then
    for exe in zorvak_killer_gui.exe zorvak-scan.exe x64/zorvak-scan.exe; do
        log "signing $exe"
        # The tool's own output can echo its arguments: keep it, show it only on failure.
        if ! osslsigncode sign -pkcs12 "$pkcs12" -readpass "$password_file" -h sha256 \
            -n "zorvak killer" -in "$stage/windows/$exe" -out "$stage/windows/$exe.signed" \
            >"$stage/sign.log" 2>&1; then
            sed 's/^/osslsigncode: /' "$stage/sign.log" >&2
            fail "signing $exe failed"
        fi
        mv "$stage/windows/$exe.signed" "$stage/windows/$exe"
        chmod 755 "$stage/windows/$exe"
    done
fi

mkdir -p "$out"
windows=$out/zorvak-killer-$version-windows.zip
linux=$out/zorvak-killer-$version-linux-x86_64.tar.gz
python3 scripts/release_archive.py "$windows" "$stage"/windows/*
python3 scripts/release_archive.py "$linux" "$stage"/linux/*

if [ -n "$sign" ]; then
    log "made $windows (programs signed) and $linux"
else
    log "made $windows and $linux"
    log "UNSIGNED: ZORVAK_SIGN_PKCS12 and ZORVAK_SIGN_PASSWORD_FILE are not set, so the Windows programs carry no signature"
fi
