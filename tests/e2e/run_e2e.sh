#!/usr/bin/env bash
# Runs one end-to-end scenario of zorvak_killer_gui.exe under Wine and keeps its screenshots.
#
#   run_e2e.sh --prefix DIR --artifacts DIR --driver EXE --exe EXE [--probe DLL]
#              [--helpers DIR --worm-driver FILE] [--scanner EXE] dialog|infected|release|demo|scanner|witness
#
# release runs the 32-bit build (EXE and the scanner) on an emulated CPU; where this
# machine cannot run 32-bit programs it says why and exits with 77 (skipped).
# The driver prints "pause NAME" where the screen is worth keeping; this script then saves
# ARTIFACTS/MODE-NAME.png and lets the driver go on.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/wine-env.sh
source "$here/../../scripts/wine-env.sh"

all_args=("$@")
prefix="" artifacts="" driver="" exe="" probe="" helpers="" worm_driver="" scanner="" mode=""
while [ $# -gt 0 ]; do
    case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --artifacts) artifacts=$2; shift 2 ;;
    --driver) driver=$2; shift 2 ;;
    --exe) exe=$2; shift 2 ;;
    --probe) probe=$2; shift 2 ;;
    --helpers) helpers=$2; shift 2 ;;
    --worm-driver) worm_driver=$2; shift 2 ;;
    --scanner) scanner=$2; shift 2 ;;
    dialog | infected | release | demo | scanner | witness) mode=$1; shift ;;
    *) echo "run_e2e: unknown argument $1" >&2; exit 2 ;;
    esac
done
for name in prefix artifacts driver exe mode; do
    [ -n "${!name}" ] || { echo "run_e2e: --$name is missing" >&2; exit 2; }
done
if [ "$mode" = release ]; then
    : "${scanner:?run_e2e: --scanner is needed}"
    if ! why=$(wine_env_runs_32bit); then
        echo "SKIPPED: the 32-bit release cannot run here: $why"
        exit 77
    fi
fi
for file in "$driver" "$exe" ${probe:+"$probe"} ${worm_driver:+"$worm_driver"} ${scanner:+"$scanner"}; do
    [ -f "$file" ] || { echo "run_e2e: $file does not exist" >&2; exit 2; }
done

# The prefix serves the run command and every test: one run at a time.
wine_env_run_exclusively "$prefix" "$0" "${all_args[@]}"
mkdir -p "$artifacts"
pauses=$(mktemp -d)
cleanup() {
    wine_env_stop
    rm -rf "$pauses"
    # The driver cleans up after itself; this catches a driver that was killed.
    rm -rf "$WINEPREFIX/drive_c/zorvak-e2e"
    rm -f "$WINEPREFIX"/drive_c/windows/{system32,syswow64}/drivers/zorvak_e2e.sys*
}
trap cleanup EXIT
# Always a virtual display of our own: nobody's input or windows get in the way, and the
# screenshot shows the program alone.
unset DISPLAY
wine_env_display

args=("$mode" "$(winepath_of "$exe")")
case "$mode" in
dialog) args+=("$(winepath_of "${probe:?--probe is needed}")") ;;
infected | release) args+=("$(winepath_of "${helpers:?--helpers is needed}")" "$(winepath_of "${worm_driver:?--worm-driver is needed}")") ;;
scanner) args=("$mode" "$(winepath_of "${scanner:?--scanner is needed}")" "$(winepath_of "${helpers:?--helpers is needed}")"
               "$(winepath_of "${worm_driver:?--worm-driver is needed}")") ;;
witness) args=("$mode" "$(winepath_of "${scanner:?--scanner is needed}")" "$(winepath_of "${helpers:?--helpers is needed}")") ;;
esac
args+=(--pause "$(winepath_of "$pauses")")
# A 32-bit program start costs about a minute of emulated CPU, and every step is slower.
[ "$mode" != release ] || args+=(--patience 60)
# The driver bounds its own waits; these bound the driver, a screenshot and the scanner,
# each under the test's own limit (CMakeLists.txt), so that a hang is named, not timed out.
driver_limit=270 shot_limit=30 scan_limit=600
[ "$mode" != release ] || driver_limit=1700

drive() {
    local code=0
    timeout -k 10 "$driver_limit" "$WINE" "$driver" "${args[@]}" | while IFS= read -r line; do
        line=${line%$'\r'}
        echo "$line"
        case "$line" in
        "pause "*)
            name=${line#pause }
            shot="$artifacts/$mode-$name.png"
            if timeout -k 5 "$shot_limit" import -display "$DISPLAY" -window root "$shot"; then
                echo "screenshot: $shot"
            else
                echo "FAIL  screenshot $shot could not be taken (in ${shot_limit} s)"
                touch "$pauses/screenshot.failed"
            fi
            touch "$pauses/$name.done"
            ;;
        esac
    done || code=$?
    [ "$code" -ne 124 ] || echo "FAIL  run_e2e: the driver did not finish in ${driver_limit} s"
    return "$code"
}

ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

# The 32-bit scanner once, on the machine the dialog cleaned: on this 64-bit system it can't
# look into Wine's own 64-bit services.exe, so it says so, names the 64-bit scanner, and exits 2.
scan_clean_machine() {
    echo "== 32-bit zorvak-scan.exe on the clean machine"
    # One 32-bit process at a time: nothing of the dialog's run may still be there.
    wineserver -k 2>/dev/null || true
    local started out code=0
    started=$(date +%s%N)
    out=$(timeout -k 10 "$scan_limit" "$WINE32" "$scanner" 2>"$pauses/scan.err") || code=$?
    [ "$code" -ne 124 ] || echo "FAIL  the 32-bit scanner did not finish in ${scan_limit} s"
    out=${out//$'\r'/}
    echo "      started and scanned in $(ms_since "$started") ms"
    local ok=1
    if [[ "$out" =~ ^found\ 0,\ removed\ 0,\ remains\ 0,\ unreadable\ 0,\ unexamined\ [1-9] ]]; then
        echo "ok    it prints the closing line: nothing found, a services.exe unexamined"
    else
        echo "FAIL  it prints the closing line: nothing found, a services.exe unexamined (printed: \"$out\")"
        ok=0
    fi
    if grep -q 'x64\\zorvak-scan.exe' "$pauses/scan.err"; then
        echo "ok    it names the 64-bit scanner"
    else
        echo "FAIL  it names the 64-bit scanner"
        ok=0
    fi
    if [ "$code" -eq 2 ]; then echo "ok    it exits with 2"; else echo "FAIL  it exits with 2 ($code)"; ok=0; fi
    [ $ok -eq 1 ] || { echo "      its standard error:"; cat "$pauses/scan.err"; return 1; }
}

# The 32-bit scanner, detect-only, against the 64-bit stand-in of an infected services.exe.
scan_stand_in_from_32bit() {
    echo "== 32-bit zorvak-scan.exe against a 64-bit services.exe with worm threads"
    wineserver -k 2>/dev/null || true
    args=(witness32 "$(winepath_of "$scanner")" "$(winepath_of "$helpers")")
    drive
}

# The scanners' reports, kept by the driver, must have the published shape.
reports="$WINEPREFIX/drive_c/zorvak-e2e-reports"
rm -rf "$reports"
check_reports() {
    case "$mode" in
    scanner | witness | release)
        [ -d "$reports" ] || { echo "FAIL  no report of the scanner was kept to check"; return 1; } ;;
    *) [ -d "$reports" ] || return 0 ;;
    esac
    local code=0
    python3 "$(dirname "$0")/check_reports.py" "$(dirname "$0")/../../docs/report.schema.json" "$reports"/*.json \
        || code=$?
    rm -rf "$reports"
    return "$code"
}

started=$(date +%s%N)
status=0
drive || status=$?
[ ! -e "$pauses/screenshot.failed" ] || status=1
[ "$mode" != release ] || scan_clean_machine || status=1
[ "$mode" != release ] || scan_stand_in_from_32bit || status=1
check_reports || status=1
echo "run_e2e: $mode took $(ms_since "$started") ms" >&2
exit $status
