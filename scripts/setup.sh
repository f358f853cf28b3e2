#!/usr/bin/env bash
# Installs, from Debian's packages, what the builds and tests need, and lets this machine
# run the 32-bit release: Wine's 32-bit loader on qemu's emulated CPU, registered with the
# kernel through binfmt_misc (the kernels here run no 32-bit code of their own).
# Idempotent and quiet when everything is already there. What it cannot do it says, and
# the test command then skips the 32-bit tests with that reason.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/packages.txt")

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
log() { echo "setup: $*" >&2; }

install_packages() {
    local missing=() installed pkg
    # One query for all. Each installed package is listed as NAME and as NAME:ARCH.
    installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Architecture}\n' "${wanted[@]}" 2>/dev/null |
        awk '$1 == "ii" { print $2; print $2 ":" $3 }' || true)
    for pkg in "${wanted[@]}"; do
        grep -qFx "$pkg" <<<"$installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    # wine32:i386 and its libraries come from the i386 half of the archive.
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
        ! dpkg --print-foreign-architectures | grep -qx i386; then
        log "adding the i386 architecture"
        $SUDO dpkg --add-architecture i386
    fi
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

binfmt=/proc/sys/fs/binfmt_misc
qemu=/usr/bin/qemu-i386-static
# 32-bit x86 ELF executables and shared objects, as qemu's own binfmt files match them.
# F: the kernel opens qemu now, so it also serves programs in other mount namespaces.
qemu_line=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:'
qemu_line+='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'
qemu_line+="$qemu:F"

runs_32bit() { /usr/lib/wine/wine --version >/dev/null 2>&1; }

# Registers qemu for 32-bit programs, only where the kernel cannot run them itself: an entry
# would otherwise emulate what runs natively. Prints what stands in the way, if anything.
register_emulation() {
    [ -x /usr/lib/wine/wine ] || { echo "Wine's 32-bit loader /usr/lib/wine/wine is not installed"; return; }
    runs_32bit && return
    [ -x "$qemu" ] || { echo "$qemu is not installed"; return; }
    if [ ! -e "$binfmt/register" ] && ! $SUDO mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
        echo "binfmt_misc cannot be mounted on $binfmt"
        return
    fi
    if [ ! -e "$binfmt/qemu-i386" ]; then
        log "registering $qemu for 32-bit programs (binfmt_misc)"
        # Another worktree's set-up may register it at the same moment: then the entry exists.
        echo "$qemu_line" | $SUDO tee "$binfmt/register" >/dev/null 2>&1 || [ -e "$binfmt/qemu-i386" ] ||
            { echo "qemu-i386 cannot be registered in $binfmt"; return; }
    fi
    if ! head -n1 "$binfmt/qemu-i386" | grep -qx enabled; then
        echo "the binfmt_misc entry qemu-i386 is disabled"
    elif ! runs_32bit; then
        echo "the 32-bit loader does not start under the binfmt_misc entry qemu-i386" \
            "($(grep interpreter "$binfmt/qemu-i386"))"
    fi
}

install_packages
problem=$(register_emulation)
if [ -n "$problem" ]; then
    log "cannot run 32-bit programs here: $problem"
    log "the end-to-end tests of the 32-bit release will be skipped"
fi
