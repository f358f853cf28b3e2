/*
 * Computes SHA-256 with the CryptoAPI. Sha256Stream owns a State that acquires a verify-only
 * provider and a hash object on it. A failure there or in any later call clears good, after which
 * Add hashes nothing more and Finish reports failure. Add may be called any number of times before
 * Finish.
 */
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>

#include "Sha256.h"

namespace {

// CALG_SHA_256: XP SP3 and later have it, but the headers show it only to targets above SP2.
constexpr ALG_ID kSha256Algorithm = 0x800C;

// PROV_RSA_AES is the provider type that knows SHA-256 from XP SP3 on.
class CryptProvider {
public:
    CryptProvider()
    {
        // CRYPT_VERIFYCONTEXT needs no key container; on failure the handle is reset to 0, which
        // CryptHash treats as having no provider.
        if (!::CryptAcquireContextW(&m_provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
            m_provider = 0;
    }
    ~CryptProvider()
    {
        if (m_provider != 0)
            ::CryptReleaseContext(m_provider, 0);
    }
    CryptProvider(const CryptProvider&) = delete;
    CryptProvider& operator=(const CryptProvider&) = delete;

    HCRYPTPROV Get() const { return m_provider; }

private:
    HCRYPTPROV m_provider = 0;
};

class CryptHash {
public:
    explicit CryptHash(HCRYPTPROV provider)
    {
        // With no provider, or when CryptCreateHash fails, the hash stays 0, and State reads that
        // as not good.
        if (provider == 0 || !::CryptCreateHash(provider, kSha256Algorithm, 0, 0, &m_hash))
            m_hash = 0;
    }
    ~CryptHash()
    {
        if (m_hash != 0)
            ::CryptDestroyHash(m_hash);
    }
    CryptHash(const CryptHash&) = delete;
    CryptHash& operator=(const CryptHash&) = delete;

    HCRYPTHASH Get() const { return m_hash; }

private:
    HCRYPTHASH m_hash = 0;
};

// CryptHashData takes a 32-bit length.
constexpr size_t kChunk = 0x40000000;

} // namespace

struct Sha256Stream::State {
    CryptProvider provider;
    // The provider is declared before the hash, so it is built first and destroyed last, outliving
    // the hash made on it.
    CryptHash hash{provider.Get()};
    bool good = hash.Get() != 0;
};

Sha256Stream::Sha256Stream() : m_state(std::make_unique<State>())
{
}

Sha256Stream::~Sha256Stream() = default;

bool Sha256Stream::Add(const BYTE* bytes, size_t size)
{
    for (size_t done = 0; m_state->good && done < size;) {
        // Feeds the data in pieces of at most kChunk bytes: a 3 GiB buffer goes in as three calls
        // of 0x40000000 bytes each.
        const DWORD count = static_cast<DWORD>(std::min(kChunk, size - done));
        m_state->good = ::CryptHashData(m_state->hash.Get(), bytes + done, count, 0) != FALSE;
        done += count;
    }
    return m_state->good;
}

bool Sha256Stream::Finish(BYTE (&digest)[kSha256Bytes])
{
    // length goes in as the buffer size and comes back as the size written, and the digest counts
    // only when those two agree.
    DWORD length = kSha256Bytes;
    return m_state->good && ::CryptGetHashParam(m_state->hash.Get(), HP_HASHVAL, digest, &length, 0) &&
           length == kSha256Bytes;
}
