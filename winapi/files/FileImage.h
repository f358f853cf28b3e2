// A host file read in pieces, as the version walk asks for its bytes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "HostFile.h"
#include "VersionResource.h"

namespace winmodel::detail {

// Only the bytes the headers lead to are read, with pread: a file that shrinks meanwhile
// gives a short read and so no result, where a mapping of it would die of SIGBUS.
class CFileImage : public CImageBytes {
public:
    // 0, or the Win32 error: only a regular file opens; an empty one as an image of no bytes.
    // What the image held of another file goes first; its inline room serves this one.
    DWORD Open(const WCHAR* fileName);
    // The file goes; the pieces read of it stay readable until the next Open.
    void CloseFile() { m_descriptor.reset(); }

    std::uint64_t Size() const override { return m_size; }
    // Copies length bytes at offset to out; false when they cannot all be read.
    bool CopyTo(std::uint64_t offset, std::uint64_t length, BYTE* out);
    // The length bytes at offset when a piece already read holds them; null otherwise.
    const BYTE* Held(std::uint64_t offset, std::uint64_t length) const;
    // The Win32 error of the first read that failed, not merely came short; 0 when none did.
    DWORD ReadError() const { return m_readError; }

protected:
    std::optional<CByteReader> Fetch(std::uint64_t offset, std::uint64_t length) override;

private:
    // The walk of most files needs two or three small pieces: they are read into the image
    // itself, and only more or larger ones are allocated.
    static constexpr size_t kInlinePieces = 3;
    static constexpr std::uint64_t kPieceBytes = 0x400;

    struct Piece {
        std::uint64_t offset;
        BYTE* bytes; // not cleared first: only what was read is used
        std::uint64_t size;
    };
    const Piece* Holding(std::uint64_t offset, std::uint64_t length) const;
    std::uint64_t ReadAt(BYTE* out, std::uint64_t length, std::uint64_t offset);
    const Piece& Keep(std::uint64_t offset, std::uint64_t length);

    std::optional<Descriptor> m_descriptor;
    std::uint64_t m_size = 0;
    DWORD m_readError = ERROR_SUCCESS;
    // The pieces read, first in the image and then beside it; their bytes stay put while the
    // image lives.
    Piece m_inlinePieces[kInlinePieces];
    size_t m_inlineCount = 0;
    BYTE m_inlineBytes[kInlinePieces][kPieceBytes];
    std::vector<Piece> m_morePieces;
    std::vector<std::unique_ptr<BYTE[]>> m_moreBytes;
};

} // namespace winmodel::detail
