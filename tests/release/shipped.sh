#!/usr/bin/env bash
# Checks what the release archives in DIST ship:
# - each archive holds exactly its files, and its SHA256SUMS checks;
# - the Linux scanner runs in an empty root that holds nothing but itself (no shared
#   library, no /etc, no /proc): --help, --explain and a sweep of a drivers tree there;
# - the project's YARA rule flags none of the shipped programs (and does flag a driver
#   made like the worm's, so that a silent rule cannot pass);
# - the 32-bit Windows programs import only what Windows XP SP3 has, the 64-bit scanner only
#   system DLLs and asks for no newer Windows than 7 SP1 x64, and all are undated.
#   bash tests/release/shipped.sh DIST
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh" shipped "$@"

one() {
    # shellcheck disable=SC2206 # a pattern, to be expanded
    local found=("$dist"/$1)
    [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || { echo "shipped: no single $1 in $dist" >&2; exit 1; }
    echo "${found[0]}"
}
windows_zip=$(one 'zorvak-killer-*-windows.zip')
linux_tgz=$(one 'zorvak-killer-*-linux-x86_64.tar.gz')

mkdir "$work/windows" "$work/linux"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$windows_zip" "$work/windows"
tar -xzf "$linux_tgz" -C "$work/linux"

expect_members() {
    local dir=$1 expected=$2 actual
    actual=$(cd "$dir" && ls -A | LC_ALL=C sort | tr '\n' ' ')
    [ "$actual" = "$expected" ] && pass "$(basename "$dir") archive holds $actual" ||
        fail "$(basename "$dir") archive holds '$actual', expected '$expected'"
    (cd "$dir" && sha256sum --quiet -c SHA256SUMS) && pass "$(basename "$dir") SHA256SUMS checks" ||
        fail "$(basename "$dir") SHA256SUMS does not check"
}
expect_members "$work/windows" "README.md SHA256SUMS ansible docs x64 zorvak-scan.exe zorvak_driver.yar zorvak_killer_gui.exe "
x64_members=$(cd "$work/windows/x64" && ls -A | tr '\n' ' ')
[ "$x64_members" = "zorvak-scan.exe " ] && pass "its x64 folder holds the 64-bit zorvak-scan.exe" ||
    fail "its x64 folder holds '$x64_members', expected 'zorvak-scan.exe '"
expect_members "$work/linux" "README.md SHA256SUMS ansible docs zorvak-scan "
# What a responder needs offline: the report's description and schema, the role, each summed.
offline=ok
for dir in "$work/windows" "$work/linux"; do
    for file in docs/report.md docs/report.schema.json ansible/README.md ansible/scan.yml \
        ansible/roles/zorvak_scan/tasks/main.yml ansible/roles/zorvak_scan/defaults/main.yml; do
        cmp -s "$repo/$file" "$dir/$file" && grep -q "  $file\$" "$dir/SHA256SUMS" ||
            { fail "$(basename "$dir") archive: $file missing, changed or not in SHA256SUMS"; offline=; }
    done
done
[ -n "$offline" ] && pass "both archives carry docs/report.md, the schema and the role, each in SHA256SUMS"

# --- The static scanner alone in an empty root.
scanner=$work/linux/zorvak-scan
file "$scanner" | grep -q 'statically linked' || fail "zorvak-scan is not statically linked: $(file -b "$scanner")"
root=$work/root
drivers=$root/win/System32/Drivers
mkdir -p "$drivers"
cp "$scanner" "$root/zorvak-scan"
bash "$repo/tests/support/make_signed_driver.sh" "$work/worm.sys"
cp "$work/worm.sys" "$drivers/rtl8139.sys"
printf 'a driver that is not the worm\n' >"$drivers/clean.sys"

# Root: chroot. Otherwise bubblewrap, with a root of this folder and nothing else bound.
if [ "$(id -u)" -eq 0 ] && command -v chroot >/dev/null; then
    in_root() { chroot "$root" "$@"; }
elif command -v bwrap >/dev/null; then
    in_root() { bwrap --bind "$root" / --unshare-all -- "$@"; }
fi
if ! declare -F in_root >/dev/null; then
    printf '\n!!!!! SKIPPED: the run of zorvak-scan in an empty root: not root and no bwrap\n\n' >&2
else
    echo "shipped: the empty root holds: $(cd "$root" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')"
    run() { # name, expected exit status, then the command line inside the root
        local name=$1 want=$2 status=0
        shift 2
        in_root /zorvak-scan "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
        if [ "$status" -eq "$want" ]; then
            pass "zorvak-scan $* in the empty root: exit status $status"
        else
            fail "zorvak-scan $* in the empty root: exit status $status, expected $want"
            sed 's/^/    /' "$work/$name.err" >&2
        fi
    }
    run help 0 --help
    grep -q '^usage: zorvak-scan' "$work/help.out" || fail "--help printed no usage: $(head -c 200 "$work/help.out")"
    run explain 0 --explain /win/System32/Drivers/clean.sys
    grep -q "^clean	" "$work/explain.out" || fail "--explain clean.sys: $(cat "$work/explain.out")"
    run explain-worm 1 --explain /win/System32/Drivers/rtl8139.sys
    grep -q "^infected	-	" "$work/explain-worm.out" || fail "--explain rtl8139.sys: $(cat "$work/explain-worm.out")"
    run sweep 1 --root /win
    [ -f "$drivers/rtl8139.sys.qelbackup" ] && [ ! -e "$drivers/rtl8139.sys" ] && [ -f "$drivers/clean.sys" ] &&
        pass "the sweep quarantined the worm's driver and left the clean one" ||
        fail "after the sweep the drivers tree holds: $(ls "$drivers" | tr '\n' ' ')"
    # The digest comes from the static libcrypto, with no /etc/ssl to configure it.
    run list 0 --root /win --list-quarantine
    digest=$(sha256sum "$work/worm.sys" | cut -d' ' -f1)
    grep -q "$digest" "$work/list.out" && pass "--list-quarantine gives the quarantined driver's SHA-256" ||
        fail "--list-quarantine lacks SHA-256 $digest: $(cat "$work/list.out")"
fi

# --- The project's own rule, against what ships (and against the worm-like driver).
rule=$repo/rules/zorvak_driver.yar
for program in "$work/windows/zorvak_killer_gui.exe" "$work/windows/zorvak-scan.exe" "$work/windows/x64/zorvak-scan.exe" \
    "$scanner"; do
    if ! hits=$(yara "$rule" "$program" 2>&1); then
        fail "yara could not judge $(basename "$program"): $hits"
    elif [ -n "$hits" ]; then
        fail "the YARA rule flags the shipped $(basename "$program"): $hits"
    else
        pass "the YARA rule flags no $(basename "$program")"
    fi
done
[ -n "$(yara "$rule" "$work/worm.sys" 2>&1)" ] || fail "the YARA rule does not flag a driver made like the worm's"

# --- Imports (XP SP3) and dates of the Windows programs, signed or not.
check="python3 $repo/tests/static/check_release.py"
$check "$work/windows/zorvak_killer_gui.exe" --arch x86 --reproducible || fail "zorvak_killer_gui.exe static check"
$check "$work/windows/zorvak-scan.exe" --program scanner --reproducible || fail "zorvak-scan.exe static check"
$check "$work/windows/x64/zorvak-scan.exe" --program scanner --arch amd64 --reproducible ||
    fail "x64/zorvak-scan.exe static check"

finish
