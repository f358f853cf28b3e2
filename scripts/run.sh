#!/usr/bin/env bash
# Opens zorvak_killer_gui.exe under Wine: installs what is missing, builds the win64 preset,
# prepares the Wine prefix and shows the dialog on your display.
# Without a display that can be opened it uses a virtual one instead: it presses the start
# button once, prints the log, saves a screenshot (its path is printed) and closes the
# program. Safe to run again; later runs reuse the build and the prefix.
# ZORVAK_BUILD_DIR picks another build tree of the win64 preset, WINEPREFIX another prefix.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

bash scripts/setup.sh
build=$(readlink -m "${ZORVAK_BUILD_DIR:-build/win64}")
if [ "$build" = "$repo/build/win64" ]; then
    [ -f "$build/build.ninja" ] || cmake --preset win64 >/dev/null
    cmake --build --preset win64
else
    [ -f "$build/build.ninja" ] || cmake --preset win64 -B "$build" >/dev/null
    cmake --build "$build"
fi

exe="$build/ui/zorvak_killer_gui.exe"
[ -f "$exe" ] || { echo "run: $exe was not built" >&2; exit 1; }

# shellcheck source=wine-env.sh
source scripts/wine-env.sh
wine_env_prefix

if wine_env_display_works; then
    echo "run: opening the dialog on $DISPLAY"
    # The tests share the prefix: they wait until the dialog is closed.
    wine_env_exclusive "$WINE" "$exe"
    exit
fi

echo "run: no display can be opened; using a virtual one"
exec bash tests/e2e/run_e2e.sh demo --prefix "$WINEPREFIX" --artifacts "$build/artifacts" \
    --driver "$build/tests/e2e/zorvak_e2e_driver.exe" --exe "$exe"
