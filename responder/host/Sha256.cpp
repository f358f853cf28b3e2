#include <openssl/evp.h>

#include "Sha256.h"

bool Sha256(const BYTE* bytes, size_t size, BYTE (&digest)[kSha256Bytes])
{
    unsigned int length = 0;
    return EVP_Digest(bytes, size, digest, &length, EVP_sha256(), nullptr) == 1 && length == kSha256Bytes;
}
