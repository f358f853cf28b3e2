#!/usr/bin/env bash
# Runs one end-to-end scenario of zorvak_killer_gui.exe under Wine and keeps its screenshots.
#
#   run_e2e.sh --prefix DIR --artifacts DIR --driver EXE --exe EXE [--probe DLL]
#              [--helpers DIR --worm-driver FILE] [--scanner EXE] dialog|infected|demo|scanner
#
# The driver prints "pause NAME" where the screen is worth keeping; this script then saves
# ARTIFACTS/NAME.png and lets the driver go on.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/wine-env.sh
source "$here/../../scripts/wine-env.sh"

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
    dialog | infected | demo | scanner) mode=$1; shift ;;
    *) echo "run_e2e: unknown argument $1" >&2; exit 2 ;;
    esac
done
for name in prefix artifacts driver exe mode; do
    [ -n "${!name}" ] || { echo "run_e2e: --$name is missing" >&2; exit 2; }
done
for file in "$driver" "$exe" ${probe:+"$probe"} ${worm_driver:+"$worm_driver"} ${scanner:+"$scanner"}; do
    [ -f "$file" ] || { echo "run_e2e: $file does not exist" >&2; exit 2; }
done

wine_env_prefix "$prefix"
mkdir -p "$artifacts"
pauses=$(mktemp -d)
cleanup() {
    wine_env_stop
    rm -rf "$pauses"
    # The driver cleans up after itself; this catches a driver that was killed.
    rm -rf "$WINEPREFIX/drive_c/zorvak-e2e"
    rm -f "$WINEPREFIX"/drive_c/windows/system32/drivers/zorvak_e2e.sys*
}
trap cleanup EXIT
# Always a virtual display of our own: nobody's input or windows get in the way, and the
# screenshot shows the program alone.
unset DISPLAY
wine_env_display

args=("$mode" "$(winepath_of "$exe")")
case "$mode" in
dialog) args+=("$(winepath_of "${probe:?--probe is needed}")") ;;
infected) args+=("$(winepath_of "${helpers:?--helpers is needed}")" "$(winepath_of "${worm_driver:?--worm-driver is needed}")") ;;
scanner) args=("$mode" "$(winepath_of "${scanner:?--scanner is needed}")" "$(winepath_of "${helpers:?--helpers is needed}")"
               "$(winepath_of "${worm_driver:?--worm-driver is needed}")") ;;
esac
args+=(--pause "$(winepath_of "$pauses")")

drive() {
    "$WINE" "$driver" "${args[@]}" | while IFS= read -r line; do
        line=${line%$'\r'}
        echo "$line"
        case "$line" in
        "pause "*)
            name=${line#pause }
            shot="$artifacts/$mode-$name.png"
            if import -display "$DISPLAY" -window root "$shot"; then
                echo "screenshot: $shot"
            else
                echo "FAIL  screenshot $shot could not be taken"
                touch "$pauses/screenshot.failed"
            fi
            touch "$pauses/$name.done"
            ;;
        esac
    done
}

started=$(date +%s%N)
status=0
drive || status=$?
[ ! -e "$pauses/screenshot.failed" ] || status=1
echo "run_e2e: $mode took $(((($(date +%s%N) - started) / 1000000))) ms" >&2
exit $status
