/*
 * Computes a SHA-256 digest in pieces through OpenSSL's EVP interface. Add feeds bytes, and Finish
 * writes the 32-byte result only if every step so far succeeded.
 */
#include <openssl/evp.h>

#include "Sha256.h"

struct Sha256Stream::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool good = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256Stream::Sha256Stream() : m_state(std::make_unique<State>())
{
}

Sha256Stream::~Sha256Stream() = default;

bool Sha256Stream::Add(const BYTE* bytes, size_t size)
{
    // Once a step fails, good stays false, and every later Add or Finish returns false without
    // calling OpenSSL again.
    m_state->good = m_state->good && EVP_DigestUpdate(m_state->context, bytes, size) == 1;
    return m_state->good;
}

bool Sha256Stream::Finish(BYTE (&digest)[kSha256Bytes])
{
    unsigned int length = 0;
    return m_state->good && EVP_DigestFinal_ex(m_state->context, digest, &length) == 1 &&
           length == kSha256Bytes;
}
