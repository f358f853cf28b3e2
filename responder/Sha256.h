// SHA-256 from the platform's own implementation: libcrypto on the host, CryptoAPI on Windows.
#pragma once

#include <windows.h>

#include <cstddef>

constexpr size_t kSha256Bytes = 32;

// False when the platform's hash service is not available.
bool Sha256(const BYTE* bytes, size_t size, BYTE (&digest)[kSha256Bytes]);
