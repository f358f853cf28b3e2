#!/usr/bin/env bash
# Shared Wine set-up for the run command and the end-to-end tests.
#
# Source it, then call:
#   wine_env_prefix [PREFIX]   use PREFIX (default: build/wine/prefix), creating it once
#   wine_env_display           make sure DISPLAY can be opened; starts an Xvfb when it can't
#   wine_env_stop              stop the Wine server of the prefix and the Xvfb started here
#   wine_env_runs_32bit        true when 32-bit programs can run; else prints why not
#   wine_env_exclusive CMD...  run CMD as the prefix's only user; other users wait for it
# Afterwards $WINE runs a Windows program: "$WINE" program.exe ... ($WINE32 a 32-bit one).
# The run command and every end-to-end test, 64-bit and 32-bit, share the one prefix.
# Run directly (bash scripts/wine-env.sh [PREFIX]), it only prepares the prefix.

WINE=/usr/lib/wine/wine64
WINE32=/usr/lib/wine/wine
export WINEDEBUG=-all
# qemu must keep the whole 32-bit address space for the program, or Wine's 32-bit loader
# fails with "failed to map the shared user data". Harmless for 64-bit programs.
export QEMU_RESERVED_VA=0xffff0000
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

# A 32-bit program in this 64-bit prefix loads Wine's 32-bit DLLs from syswow64.
_wine_env_wow64() {
    local dlls=/usr/lib/i386-linux-gnu/wine/i386-windows syswow64="$WINEPREFIX/drive_c/windows/syswow64"
    [ -d "$dlls" ] && [ ! -f "$syswow64/.zorvak-copied" ] || return 0
    _wine_env_log "copying the 32-bit Windows DLLs into $syswow64 (once)"
    mkdir -p "$syswow64/drivers"
    cp -r "$dlls/." "$syswow64/"
    touch "$syswow64/.zorvak-copied"
}

_wine_env_create() {
    _wine_env_log "creating Wine prefix $WINEPREFIX (once)"
    mkdir -p "$WINEPREFIX"
    # wineboot would set up the 32-bit half with 32-bit programs, which take over five
    # minutes under emulation: an unknown CPU model makes qemu refuse them at once, and
    # _wine_env_wow64 copies that half in instead.
    QEMU_CPU=none-zorvak "$WINE" wineboot -i >/dev/null 2>&1 || true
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
        _wine_env_wow64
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

wine_env_runs_32bit() {
    if [ ! -x "$WINE32" ]; then
        echo "Wine's 32-bit loader $WINE32 is not installed (bash scripts/setup.sh)"
    elif ! "$WINE32" --version >/dev/null 2>&1; then
        echo "this kernel does not run 32-bit programs and no emulator is registered for them" \
            "(bash scripts/setup.sh says why)"
    else
        return 0
    fi
    return 1
}

wine_env_exclusive() {
    local lock="$WINEPREFIX.busy"
    flock -n "$lock" true || _wine_env_log "waiting for another run in $WINEPREFIX"
    # -o: flock holds the lock itself, so that Wine processes the command leaves behind
    # (the server lingers a while) do not keep it.
    flock -o "$lock" "$@"
}

# The start of a test's run in PREFIX: SCRIPT ARGS... is run again under the prefix's lock (one
# run at a time, the others wait), and this shell exits with its status; inside the lock it
# returns. A program that crashes ends at once with its exception code: the prefix's debugger
# would hold it frozen behind a crash dialog that nobody answers, and every wait after that
# would run to its end.
wine_env_run_exclusively() {
    wine_env_prefix "$1"
    shift
    export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winedbg.exe=d"
    [ -z "${ZORVAK_E2E_EXCLUSIVE:-}" ] || return 0
    local status=0
    ZORVAK_E2E_EXCLUSIVE=1 wine_env_exclusive bash "$@" || status=$?
    exit $status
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
