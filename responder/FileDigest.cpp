/*
 * Hashes a file with SHA-256: it opens the file for reading, feeds it to a Sha256Stream in 64 KiB
 * pieces until a read returns nothing, and writes the digest as lower-case hex. A failed open,
 * read, add or finish gives nothing rather than part of a digest.
 */
#include "FileDigest.h"

#include <windows.h>

#include <vector>

#include "Handles.h"
#include "Sha256.h"

namespace {

std::string Hex(const BYTE* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        // High nibble first: the byte 0x3A gives "3a".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

constexpr DWORD kPieceBytes = 0x10000;

} // namespace

std::optional<std::string> Sha256OfFile(const WString& path)
{
    // Others may go on reading or writing the file while it is hashed, and the digest is of
    // whatever the reads returned.
    CKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    if (!file.IsValid())
        return std::nullopt;
    // A piece at a time: memory stays the same whatever the file's size.
    Sha256Stream stream;
    std::vector<BYTE> piece(kPieceBytes);
    for (;;) {
        DWORD read = 0;
        if (!::ReadFile(file.Get(), piece.data(), kPieceBytes, &read, nullptr))
            return std::nullopt;
        if (read == 0)
            break;
        if (!stream.Add(piece.data(), read))
            return std::nullopt;
    }
    BYTE digest[kSha256Bytes];
    if (!stream.Finish(digest))
        return std::nullopt;
    return Hex(digest, sizeof(digest));
}
