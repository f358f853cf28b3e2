#!/usr/bin/env bash
# Shared Wine set-up for the run command and the end-to-end tests.
#
# Source it, then call:
#   wine_env_prefix [PREFIX]   use PREFIX (default: build/wine/prefix), creating it once
#   wine_env_display           make sure DISPLAY can be opened; starts an Xvfb when it can't
#   wine_env_stop              stop the Wine server of the prefix and the Xvfb started here
# Afterwards $WINE runs a Windows program: "$WINE" program.exe ...
# Run directly (bash scripts/wine-env.sh [PREFIX]), it only prepares the prefix.

WINE=/usr/lib/wine/wine64
export WINEDEBUG=-all
# Keep wineboot from asking to download Mono and Gecko: neither is needed.
export WINEDLLOVERRIDES="mscoree,mshtml="
WINE_ENV_XVFB_PID=""

_wine_env_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

_wine_env_log() { echo "wine-env: $*" >&2; }

# Registry settings every run relies on: Wine draws the caption itself (there is no window
# manager on a virtual display, and hiding a window then doesn't wait for one), and the
# dialog font falls back to a CJK font so that the Chinese texts are readable.
_wine_env_registry() {
    local reg="$WINEPREFIX/zorvak-settings.reg"
    cat >"$reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"MS Shell Dlg"="WenQuanYi Micro Hei"
EOF
    "$WINE" regedit /S "$(winepath_of "$reg")"
}

# The Windows name of a Unix path: Wine maps Z: to the Unix root.
winepath_of() {
    local p
    p=$(readlink -m "$1")
    echo "Z:${p//\//\\}"
}

# Wine draws the caption's close button with Marlett. Debian's fonts-wine ships it, but this
# Wine does not look there, so the prefix gets a copy (or the button shows an "r").
_wine_env_fonts() {
    local marlett=/usr/share/wine/fonts/marlett.ttf fonts="$WINEPREFIX/drive_c/windows/Fonts"
    if [ -f "$marlett" ] && [ -d "$fonts" ] && [ ! -f "$fonts/marlett.ttf" ]; then
        cp "$marlett" "$fonts/"
    fi
}

_wine_env_create() {
    _wine_env_log "creating Wine prefix $WINEPREFIX (once)"
    mkdir -p "$WINEPREFIX"
    "$WINE" wineboot -i >/dev/null 2>&1 || true
    # Until the server restarts there can be two of Wine's own services.exe.
    wineserver -k || true
    [ -f "$WINEPREFIX/system.reg" ] || { _wine_env_log "wineboot failed for $WINEPREFIX"; return 1; }
    _wine_env_registry
    # Let the server write the registry out before the prefix counts as ready.
    wineserver -w || true
    touch "$WINEPREFIX/.zorvak-ready"
}

wine_env_prefix() {
    export WINEPREFIX
    WINEPREFIX=$(readlink -m "${1:-${WINEPREFIX:-$_wine_env_repo/build/wine/prefix}}")
    mkdir -p "$(dirname "$WINEPREFIX")"
    [ -x "$WINE" ] || { _wine_env_log "$WINE is missing (bash scripts/setup.sh)"; return 1; }
    (
        # One creator at a time; the others wait and reuse it.
        flock 9
        [ -f "$WINEPREFIX/.zorvak-ready" ] || _wine_env_create
        _wine_env_fonts
    ) 9>"$WINEPREFIX.lock"
}

# True when the X display in DISPLAY can be opened.
wine_env_display_works() {
    [ -n "${DISPLAY:-}" ] && timeout 10 xwd -root -silent >/dev/null 2>&1
}

wine_env_display() {
    wine_env_display_works && return 0
    local fifo number
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    # Xvfb picks a free display itself and writes its number once it accepts clients.
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$fifo" >/dev/null 2>&1 &
    WINE_ENV_XVFB_PID=$!
    read -r -t 20 number <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$number" ]; then
        _wine_env_log "Xvfb did not start"
        kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
        WINE_ENV_XVFB_PID=""
        return 1
    fi
    export DISPLAY=":$number"
    _wine_env_log "virtual display $DISPLAY (Xvfb pid $WINE_ENV_XVFB_PID)"
}

wine_env_stop() {
    [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null || true
    if [ -n "$WINE_ENV_XVFB_PID" ]; then
        kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
        wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
        WINE_ENV_XVFB_PID=""
    fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    wine_env_prefix "${1:-}"
    echo "WINEPREFIX=$WINEPREFIX"
fi
