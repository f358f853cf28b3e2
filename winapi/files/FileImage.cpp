#include "FileImage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "HostPath.h"

namespace winmodel::detail {
namespace {

// A read of the walk fetches at least this much: the headers and a section table of a dozen
// sections, or a resource directory with its entries, come in one read, and little more is
// copied than the walk looks at.
constexpr std::uint64_t kPieceBytes = 0x400;

} // namespace

DWORD CFileImage::Open(const WCHAR* fileName)
{
    DWORD error = ERROR_SUCCESS;
    std::string path;
    struct stat info;
    const int fd = OpenForReading(fileName, path, error, info);
    if (fd < 0)
        return error;
    m_descriptor = std::make_unique<Descriptor>(fd);
    m_size = static_cast<std::uint64_t>(info.st_size);
    return ERROR_SUCCESS;
}

const CFileImage::Piece* CFileImage::Holding(std::uint64_t offset, std::uint64_t length) const
{
    for (const Piece& piece : m_pieces) {
        if (offset >= piece.offset && offset - piece.offset <= piece.size &&
            length <= piece.size - (offset - piece.offset))
            return &piece;
    }
    return nullptr;
}

std::uint64_t CFileImage::ReadAt(BYTE* out, std::uint64_t length, std::uint64_t offset)
{
    int failure = 0;
    const std::uint64_t done = m_descriptor->ReadAt(out, length, offset, &failure);
    if (failure != 0 && m_readError == ERROR_SUCCESS)
        m_readError = ReadErrorFromErrno(failure);
    return done;
}

std::optional<CByteReader> CFileImage::Read(std::uint64_t offset, std::uint64_t length)
{
    if (!m_descriptor || offset > m_size || length > m_size - offset)
        return std::nullopt;
    const Piece* piece = Holding(offset, length);
    if (piece == nullptr) {
        const std::uint64_t wanted = std::min(std::max(length, kPieceBytes), m_size - offset);
        Piece fetched{offset, std::unique_ptr<BYTE[]>(new BYTE[wanted]), 0};
        fetched.size = ReadAt(fetched.bytes.get(), wanted, offset);
        m_pieces.push_back(std::move(fetched));
        piece = Holding(offset, length);
        if (piece == nullptr)
            return std::nullopt; // the file is shorter now than when it was opened
    }
    return CByteReader(piece->bytes.get() + (offset - piece->offset), length);
}

bool CFileImage::CopyTo(std::uint64_t offset, std::uint64_t length, BYTE* out)
{
    if (!m_descriptor || offset > m_size || length > m_size - offset)
        return false;
    if (const Piece* piece = Holding(offset, length)) {
        std::memcpy(out, piece->bytes.get() + (offset - piece->offset), length);
        return true;
    }
    return ReadAt(out, length, offset) == length;
}

} // namespace winmodel::detail
