#include "FileDigest.h"

#include <windows.h>

#include "Handles.h"
#include "Sha256.h"

namespace {

std::string Hex(const BYTE* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

std::optional<std::string> HexDigest(const BYTE* bytes, size_t size)
{
    BYTE digest[kSha256Bytes];
    if (!Sha256(bytes, size, digest))
        return std::nullopt;
    return Hex(digest, sizeof(digest));
}

} // namespace

std::optional<std::string> Sha256OfFile(const WString& path)
{
    CKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    if (!file.IsValid())
        return std::nullopt;
    DWORD high = 0;
    const DWORD low = ::GetFileSize(file.Get(), &high);
    if (low == INVALID_FILE_SIZE && ::GetLastError() != ERROR_SUCCESS)
        return std::nullopt;
    // An empty file can't be mapped.
    if (low == 0 && high == 0)
        return HexDigest(nullptr, 0);
    const ULONGLONG size = (static_cast<ULONGLONG>(high) << 32) | low;
    if (size > static_cast<SIZE_T>(-1))
        return std::nullopt;

    CKernelHandle mapping(::CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.IsValid())
        return std::nullopt;
    CMappedView view(::MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
    if (!view.IsValid())
        return std::nullopt;
    return HexDigest(view.Bytes(), static_cast<size_t>(size));
}
