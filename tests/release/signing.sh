#!/usr/bin/env bash
# Signs a release with a throwaway certificate made here, and checks it:
# - osslsigncode verifies both signed programs against that certificate, and refuses a
#   signed program changed by one byte and the unsigned one;
# - with the signature removed each program is byte for byte the unsigned release in DIST,
#   and the Linux archive is the same: signing adds the signature and nothing else;
# - the password shows in no output of scripts/release.sh, whether it succeeds or fails;
# - half the settings, or a wrong password, stop the release before any archive is made.
#   bash tests/release/signing.sh DIST      (DIST: the unsigned release of this tree)
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh" signing "$@"

umask 077
password=$(openssl rand -hex 24)
printf '%s' "$password" >"$work/password"
printf 'not-%s' "$password" >"$work/wrong-password"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -sha256 -subj "/CN=zorvak killer throwaway signer" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signer.p12" \
    -passout "file:$work/password"
rm "$work/key.pem"

release() { # name, then the settings as NAME=VALUE; output in $work/NAME.log, archives in $work/NAME
    local name=$1 status=0
    shift
    env -u ZORVAK_SIGN_PKCS12 -u ZORVAK_SIGN_PASSWORD_FILE "$@" \
        bash "$repo/scripts/release.sh" --out "$work/$name" >"$work/$name.log" 2>&1 || status=$?
    if grep -qF "$password" "$work/$name.log"; then
        fail "the password shows in the output of the release ($name)"
    fi
    return $status
}

if release signed ZORVAK_SIGN_PKCS12="$work/signer.p12" ZORVAK_SIGN_PASSWORD_FILE="$work/password"; then
    pass "signed release made"
else
    tail -n 20 "$work/signed.log" >&2
    fail "the signed release failed"
fi
grep -q "UNSIGNED" "$work/signed.log" && fail "the signed release says it is unsigned"

mkdir "$work/plain" "$work/x"
unzip_to() { python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$@"; }
unzip_to "$dist"/zorvak-killer-*-windows.zip "$work/plain"
[ -d "$work/signed" ] && unzip_to "$work/signed"/zorvak-killer-*-windows.zip "$work/x"
verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }
for exe in zorvak_killer_gui.exe zorvak-scan.exe x64/zorvak-scan.exe; do
    signed=$work/x/$exe
    [ -f "$signed" ] || { fail "$exe is not in the signed archive"; continue; }
    if verify "$signed" && grep -q "Signature verification: ok" "$work/verify.log"; then
        pass "$exe: the signature verifies against the throwaway certificate"
    else
        fail "$exe: the signature does not verify: $(tail -n 5 "$work/verify.log")"
    fi
    verify "$work/plain/$exe" && fail "the unsigned $exe verifies"
    cp "$signed" "$work/tampered.exe"
    printf '\x90' | dd of="$work/tampered.exe" bs=1 seek=1024 conv=notrunc status=none
    verify "$work/tampered.exe" && fail "$exe changed by one byte still verifies"
    osslsigncode remove-signature -in "$signed" -out "$work/removed.exe" >/dev/null 2>&1
    if cmp "$work/removed.exe" "$work/plain/$exe"; then
        pass "$exe without its signature is the unsigned release's"
    else
        fail "$exe without its signature differs from the unsigned release's"
    fi
    rm -f "$work/removed.exe" "$work/tampered.exe"
done
for tgz in "$dist"/zorvak-killer-*-linux-x86_64.tar.gz; do
    cmp "$tgz" "$work/signed/$(basename "$tgz")" && pass "the Linux archive is the same signed or not" ||
        fail "signing changed the Linux archive"
done

expect_refused() { # name, what the output must say, then the settings
    local name=$1 says=$2
    shift 2
    if release "$name" "$@"; then
        fail "$name: the release went on"
    elif ls "$work/$name"/* >/dev/null 2>&1; then
        fail "$name: refused, but made $(ls "$work/$name" | tr '\n' ' ')"
    elif ! grep -q "$says" "$work/$name.log"; then
        fail "$name: refused without saying '$says': $(tail -n 3 "$work/$name.log")"
    else
        pass "$name: refused, nothing made"
    fi
}
expect_refused "key without its password" "ZORVAK_SIGN_PASSWORD_FILE" ZORVAK_SIGN_PKCS12="$work/signer.p12"
expect_refused "password without its key" "ZORVAK_SIGN_PKCS12" ZORVAK_SIGN_PASSWORD_FILE="$work/password"
expect_refused "missing key file" "cannot read" ZORVAK_SIGN_PKCS12="$work/none.p12" \
    ZORVAK_SIGN_PASSWORD_FILE="$work/password"
expect_refused "wrong password" "signing .* failed" ZORVAK_SIGN_PKCS12="$work/signer.p12" \
    ZORVAK_SIGN_PASSWORD_FILE="$work/wrong-password"

finish
