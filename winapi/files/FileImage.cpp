/*
 * CFileImage serves the byte requests of the image walk, made through Fetch, from pieces of the
 * file read with pread and kept until the next Open. Open records the file's size once, and every
 * request is checked against that size. A request no kept piece holds reads at least kPieceBytes
 * into one of three inline slots, or else into a heap buffer of its own. Held and CopyTo reuse the
 * kept pieces without reading more. Only the first read that fails with an errno sets ReadError.
 */
#include "FileImage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "HostPath.h"

namespace winmodel::detail {

// A read of the walk fetches at least kPieceBytes: the headers and a section table of a dozen
// sections, or a resource directory with its entries, come in one read, and little more is
// copied than the walk looks at.

DWORD CFileImage::Open(const WCHAR* fileName)
{
    // Every piece is forgotten before the new file opens; with m_inlineCount back at 0, Keep
    // overwrites the inline slots.
    m_descriptor.reset();
    m_size = 0;
    m_readError = ERROR_SUCCESS;
    m_inlineCount = 0;
    m_morePieces.clear();
    m_moreBytes.clear();
    Forget();
    DWORD error = ERROR_SUCCESS;
    struct stat info;
    // On failure the image stays at size 0 with no descriptor, so Fetch and CopyTo then fail for
    // every range.
    const int fd = OpenForReading(fileName, error, info);
    if (fd < 0)
        return error;
    m_descriptor.emplace(fd);
    m_size = static_cast<std::uint64_t>(info.st_size);
    return ERROR_SUCCESS;
}

const CFileImage::Piece* CFileImage::Holding(std::uint64_t offset, std::uint64_t length) const
{
    const auto holds = [&](const Piece& piece) {
        return offset >= piece.offset &&
               CByteReader(piece.bytes, piece.size).Contains(offset - piece.offset, length);
    };
    // Inline pieces are searched before allocated ones; the first that holds the whole range is
    // used.
    for (size_t i = 0; i < m_inlineCount; ++i) {
        if (holds(m_inlinePieces[i]))
            return &m_inlinePieces[i];
    }
    for (const Piece& piece : m_morePieces) {
        if (holds(piece))
            return &piece;
    }
    return nullptr;
}

// Reads length bytes at offset into a piece of their own.
const CFileImage::Piece& CFileImage::Keep(std::uint64_t offset, std::uint64_t length)
{
    Piece* piece = nullptr;
    // A piece goes inline only when it fits a slot and one is free; a larger read, or a fourth
    // piece, gets a heap buffer of exactly length bytes.
    if (length <= kPieceBytes && m_inlineCount < kInlinePieces) {
        piece = &m_inlinePieces[m_inlineCount];
        piece->bytes = m_inlineBytes[m_inlineCount++];
    } else {
        m_moreBytes.push_back(std::unique_ptr<BYTE[]>(new BYTE[length]));
        m_morePieces.push_back({0, m_moreBytes.back().get(), 0});
        piece = &m_morePieces.back();
    }
    piece->offset = offset;
    // size is what the reads actually gave, possibly short; callers compare it with what they
    // need.
    piece->size = ReadAt(piece->bytes, length, offset);
    return *piece;
}

std::uint64_t CFileImage::ReadAt(BYTE* out, std::uint64_t length, std::uint64_t offset)
{
    int failure = 0;
    const std::uint64_t done = m_descriptor->ReadAt(out, length, offset, &failure);
    if (failure != 0 && m_readError == ERROR_SUCCESS)
        m_readError = ReadErrorFromErrno(failure);
    return done;
}

std::optional<CByteReader> CFileImage::Fetch(std::uint64_t offset, std::uint64_t length)
{
    // Written so nothing overflows: with size 0x1000 and offset 0xF00, a length of up to 0x100
    // passes.
    if (offset > m_size || length > m_size - offset)
        return std::nullopt;
    const Piece* piece = Holding(offset, length);
    if (piece == nullptr) {
        if (!m_descriptor)
            return std::nullopt;
        // At least kPieceBytes is read, never past the size seen at Open: with size 0x1000, offset
        // 0xE00 and length 0x10, 0x200 bytes are read.
        const std::uint64_t wanted = std::min(std::max(length, kPieceBytes), m_size - offset);
        piece = &Keep(offset, wanted);
        if (piece->size < length)
            return std::nullopt; // the file is shorter now than when it was opened
    }
    Hold(piece->offset, CByteReader(piece->bytes, piece->size));
    // The reader points into the piece, whose bytes stay put until the next Open.
    return CByteReader(piece->bytes + (offset - piece->offset), length);
}

const BYTE* CFileImage::Held(std::uint64_t offset, std::uint64_t length) const
{
    const Piece* piece = Holding(offset, length);
    return piece != nullptr ? piece->bytes + (offset - piece->offset) : nullptr;
}

bool CFileImage::CopyTo(std::uint64_t offset, std::uint64_t length, BYTE* out)
{
    if (offset > m_size || length > m_size - offset)
        return false;
    if (const BYTE* held = Held(offset, length)) {
        std::memcpy(out, held, length);
        return true;
    }
    // A short read gives false; after CloseFile only held bytes can be copied.
    return m_descriptor && ReadAt(out, length, offset) == length;
}

} // namespace winmodel::detail
