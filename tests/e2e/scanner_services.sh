#!/usr/bin/env bash
# zorvak-scan.exe under Wine with the services and file holds of a live Windows:
#
#   scanner_services.sh --prefix DIR --scanner EXE --holder EXE --worm-driver FILE
#
# A kernel-driver service created in the prefix names a copy of the signed driver: the
# report names it, --disable-services disables it and --restore puts it back. A copy held
# open without delete sharing can be neither renamed nor deleted: pending-reboot, and after
# Wine's restart (wineboot -r) it carries its quarantine name.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/wine-env.sh
source "$here/../../scripts/wine-env.sh"

all_args=("$@")
prefix="" scanner="" holder="" worm_driver=""
while [ $# -gt 0 ]; do
    case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --scanner) scanner=$2; shift 2 ;;
    --holder) holder=$2; shift 2 ;;
    --worm-driver) worm_driver=$2; shift 2 ;;
    *) echo "scanner_services: unknown argument $1" >&2; exit 2 ;;
    esac
done
for name in prefix scanner holder worm_driver; do
    [ -n "${!name}" ] || { echo "scanner_services: --${name//_/-} is missing" >&2; exit 2; }
done
wine_env_run_exclusively "$prefix" "$0" "${all_args[@]}"

service=zrvsvc held_service=zrvheld boot_service=zrvboot
drivers="$WINEPREFIX/drive_c/windows/system32/drivers"
work=$(mktemp -d)
holder_pid=""
# Windows has its Debug folder; a fresh Wine prefix has none.
debug="$WINEPREFIX/drive_c/windows/Debug" made_debug=""
[ -d "$debug" ] || [ -d "$WINEPREFIX/drive_c/windows/debug" ] || { mkdir "$debug" && made_debug=1; }
[ -d "$debug" ] || debug="$WINEPREFIX/drive_c/windows/debug"
cleanup() {
    [ -z "$holder_pid" ] || kill "$holder_pid" 2>/dev/null || true
    "$WINE" sc delete "$service" >/dev/null 2>&1 || true
    "$WINE" sc delete "$held_service" >/dev/null 2>&1 || true
    "$WINE" sc delete "$boot_service" >/dev/null 2>&1 || true
    "$WINE" reg delete 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations /f \
        >/dev/null 2>&1 || true
    rm -f "$drivers"/zrvsvc.sys* "$drivers"/zrvheld.sys* "$drivers"/zrvboot.sys*
    [ -z "$made_debug" ] || rm -rf "$debug"
    wine_env_stop
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() { # check LABEL COMMAND...
    local label=$1
    shift
    if "$@"; then echo "ok    $label"; else echo "FAIL  $label"; failures=$((failures + 1)); fi
}
scan() { # scan REPORT ARGS...: the exit status in $code
    local report=$1
    shift
    code=0
    timeout -k 10 300 "$WINE" "$scanner" --report "$(winepath_of "$report")" "$@" >"$work/out" 2>"$work/err" ||
        code=$?
}
json() { python3 -c "import json,sys; r=json.load(open(sys.argv[1], encoding='utf-8')); print($2)" "$1"; }
start_of() { # start_of [SERVICE]
    "$WINE" reg query "HKLM\\System\\CurrentControlSet\\Services\\${1:-$service}" /v Start 2>/dev/null |
        tr -d '\r' | awk '$1 == "Start" { print $3 }'
}

cp "$worm_driver" "$drivers/zrvsvc.sys"
"$WINE" sc create "$service" type= kernel start= demand error= normal \
    binPath= 'C:\windows\system32\drivers\zrvsvc.sys' >/dev/null
wineserver -w

echo "== a kernel-driver service names the signed driver"
rm -f "$debug/zorvak-scan.log"
scan "$work/detect.json" --detect-only
check "detect-only writes no log of its own" test ! -e "$debug/zorvak-scan.log"
check "detect-only finds the driver (exit 1, was $code)" test "$code" -eq 1
names=$(json "$work/detect.json" "[s['name'] for f in r['findings'] for s in f['services'] or []]")
check "the finding lists the service ($names)" test "$names" = "['$service']"
check "with its Start, Type and ErrorControl" test "$(json "$work/detect.json" \
    "[(s['start'], s['type'], s['errorControl']) for f in r['findings'] for s in f['services']]")" = "[(3, 1, 1)]"

echo "== --disable-services, then --restore"
scan "$work/disable.json" --disable-services
check "the file is quarantined (exit 1, was $code)" test "$code" -eq 1
check "the removal's log is appended to %SystemRoot%\\Debug\\zorvak-scan.log" \
    grep -q ' end exit 1' "$debug/zorvak-scan.log"
check "with its start line" grep -q ' start zorvak-scan .* remove ' "$debug/zorvak-scan.log"
check "the report keeps the Start it had" test "$(json "$work/disable.json" \
    "[s['disabledFrom'] for f in r['findings'] for s in f['services']]")" = "[3]"
check "the service is disabled (Start $(start_of))" test "$(start_of)" = 0x4
check "standard output names the quarantine and the service ($(tr -d '\r' <"$work/out" | head -1))" \
    grep -q 'zrvsvc\.sys: quarantined as .*zrvsvc\.sys\.qelbackup; service zrvsvc disabled (Start was 3)' "$work/out"
code=0
"$WINE" "$scanner" --restore-all >"$work/out" 2>"$work/err" || code=$?
check "--restore-all exits 0 (was $code: $(tr -d '\r' <"$work/err"))" test "$code" -eq 0
check "the service's Start is back (Start $(start_of))" test "$(start_of)" = 0x3
check "the driver is back" test -f "$drivers/zrvsvc.sys"
rm -f "$drivers/zrvsvc.sys"

echo "== a boot-start service with critical error control, by default"
cp "$worm_driver" "$drivers/zrvboot.sys"
"$WINE" sc create "$boot_service" type= kernel start= boot error= critical \
    binPath= 'System32\drivers\zrvboot.sys' >/dev/null
wineserver -w
check "the service starts at boot (Start $(start_of "$boot_service"))" test "$(start_of "$boot_service")" = 0x0
# What a run killed while it wrote the record left beside it: no stand-in for the next run's.
: >"$drivers/zrvboot.sys.qelbackup.services.~new"
scan "$work/boot.json"
check "a removal without options quarantines the file (exit 1, was $code)" test "$code" -eq 1
check "and disables its service through the manager (Start $(start_of "$boot_service"))" \
    test "$(start_of "$boot_service")" = 0x4
check "the record beside it keeps Start 0" grep -q "^$boot_service	0\$" "$drivers/zrvboot.sys.qelbackup.services"
check "the report reads the change back" test "$(json "$work/boot.json" \
    "[s['disabledFrom'] for f in r['findings'] for s in f['services']]")" = "[0]"
check "the boot check does not name it" test "$(json "$work/boot.json" \
    "[f['name'] for f in r['bootCheck']['failures'] if f['name'] == '$boot_service']")" = "[]"
code=0
"$WINE" "$scanner" --restore-all >"$work/out" 2>"$work/err" || code=$?
check "--restore-all puts it back (was $code: $(tr -d '\r' <"$work/err"))" test "$code" -eq 0
check "Start 0 again (Start $(start_of "$boot_service"))" test "$(start_of "$boot_service")" = 0x0
"$WINE" sc delete "$boot_service" >/dev/null 2>&1 || true
rm -f "$drivers"/zrvboot.sys*

echo "== a driver held open without delete sharing"
cp "$worm_driver" "$drivers/zrvheld.sys"
"$WINE" sc create "$held_service" type= kernel start= demand error= normal \
    binPath= 'System32\drivers\zrvheld.sys' >/dev/null
"$WINE" "$holder" 'C:\windows\system32\drivers\zrvheld.sys' "$(winepath_of "$work/ready")" &
holder_pid=$!
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.2; done
check "the holder has the file open" test -e "$work/ready"
scan "$work/held.json" --disable-services
check "exit 4: a restart is required (was $code)" test "$code" -eq 4
check "outcome pending-reboot, rebootRequired" test "$(json "$work/held.json" \
    "([f['outcome'] for f in r['findings']], r['rebootRequired'])")" = "(['pending-reboot'], True)"
check "the error says why: sharing violation" test "$(json "$work/held.json" \
    "[(f['error'], f['deleteError']) for f in r['findings']]")" = "[('sharing violation', 'sharing violation')]"
check "standard error says a restart finishes it" grep -q "queued for the next boot" "$work/err"
check "standard output says so of the file ($(tr -d '\r' <"$work/out" | head -1))" \
    grep -q 'zrvheld\.sys: queued for the next boot as .*zrvheld\.sys\.qelbackup: restart Windows' "$work/out"
check "the file stays until then" test -f "$drivers/zrvheld.sys"
check "its service is disabled now (Start $(start_of "$held_service"))" test "$(start_of "$held_service")" = 0x4
kill "$holder_pid" 2>/dev/null || true
wait "$holder_pid" 2>/dev/null || true
holder_pid=""
wineserver -w
timeout -k 10 120 "$WINE" wineboot -r >/dev/null 2>&1 || true
wineserver -w
check "after the restart the file carries its quarantine name" test -f "$drivers/zrvheld.sys.qelbackup"
check "and its own name is gone" test ! -e "$drivers/zrvheld.sys"
code=0
"$WINE" "$scanner" --restore zrvheld.sys.qelbackup >"$work/out" 2>"$work/err" || code=$?
check "--restore brings it back (was $code: $(tr -d '\r' <"$work/err"))" test "$code" -eq 0 -a -f "$drivers/zrvheld.sys"
check "and its service's Start (Start $(start_of "$held_service"))" test "$(start_of "$held_service")" = 0x3

[ "$failures" -eq 0 ] || { echo "scanner_services: $failures checks failed; the scanner's stderr:"; cat "$work/err"; }
[ "$failures" -eq 0 ]
