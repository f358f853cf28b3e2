// SHA-256 from the platform's own implementation: libcrypto on the host, CryptoAPI on Windows.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>

constexpr size_t kSha256Bytes = 32;

// The digest of bytes that come a piece at a time, so that a file of any size is hashed in
// bounded memory. Any step false: the service failed, and the digest is void.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    bool Add(const BYTE* bytes, size_t size);
    bool Finish(BYTE (&digest)[kSha256Bytes]);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
