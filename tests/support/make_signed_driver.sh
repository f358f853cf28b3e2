#!/usr/bin/env bash
# Makes a genuinely Authenticode-signed driver-like PE file at OUT: built by the tests' PE
# writer, signed by osslsigncode with a fresh self-signed certificate whose organisation is
# "Realtek Semiconductor Corp". Its size stays inside 12,288..30,720 bytes.
# Usage: make_signed_driver.sh OUT    (CXX, OSSLSIGNCODE and OPENSSL select the tools)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUT" >&2; exit 2; }
out=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"${CXX:-c++}" -std=c++17 -O1 -o "$work/make_unsigned_driver" \
  "$here/make_unsigned_driver.cpp" "$here/PeWriter.cpp"
"$work/make_unsigned_driver" "$work/unsigned.sys" 14336

"${OPENSSL:-openssl}" req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 \
  -subj "/C=TW/O=Realtek Semiconductor Corp/CN=Realtek Semiconductor Corp" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
"${OSSLSIGNCODE:-osslsigncode}" sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 \
  -n "Realtek RTL8139 NIC driver" -in "$work/unsigned.sys" -out "$work/signed.sys" >/dev/null

size=$(stat -c %s "$work/signed.sys")
if [ "$size" -lt 12288 ] || [ "$size" -gt 30720 ]; then
  echo "$0: signed file has $size bytes, outside 12288..30720" >&2
  exit 1
fi
mv "$work/signed.sys" "$out"
