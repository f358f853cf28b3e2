// A host file read in pieces, as the version walk asks for its bytes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "HostFile.h"
#include "VersionResource.h"

namespace winmodel::detail {

// Only the bytes the headers lead to are read, with pread: a file that shrinks meanwhile
// gives a short read and so no result, where a mapping of it would die of SIGBUS.
class CFileImage : public CImageBytes {
public:
    // 0, or the Win32 error: only a regular file opens; an empty one as an image of no bytes.
    DWORD Open(const WCHAR* fileName);

    std::uint64_t Size() const override { return m_size; }
    std::optional<CByteReader> Read(std::uint64_t offset, std::uint64_t length) override;
    // Copies length bytes at offset to out; false when they cannot all be read.
    bool CopyTo(std::uint64_t offset, std::uint64_t length, BYTE* out);
    // The Win32 error of the first read that failed, not merely came short; 0 when none did.
    DWORD ReadError() const { return m_readError; }

private:
    struct Piece {
        std::uint64_t offset;
        std::unique_ptr<BYTE[]> bytes; // not cleared first: only what was read is used
        std::uint64_t size;
    };
    const Piece* Holding(std::uint64_t offset, std::uint64_t length) const;
    std::uint64_t ReadAt(BYTE* out, std::uint64_t length, std::uint64_t offset);

    std::unique_ptr<Descriptor> m_descriptor;
    std::uint64_t m_size = 0;
    DWORD m_readError = ERROR_SUCCESS;
    std::vector<Piece> m_pieces; // their buffers stay put when the vector grows
};

} // namespace winmodel::detail
