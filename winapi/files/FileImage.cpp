#include "FileImage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "HostPath.h"

namespace winmodel::detail {
namespace {

// A read of the walk fetches at least this much: the headers and section table, or a
// small resource section with its version block, come in one read.
constexpr std::uint64_t kPieceBytes = 0x1000;

} // namespace

DWORD CFileImage::Open(const WCHAR* fileName)
{
    DWORD error = ERROR_SUCCESS;
    std::string path;
    const int fd = OpenForReading(fileName, path, error);
    if (fd < 0)
        return error;
    m_descriptor = std::make_unique<Descriptor>(fd);
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return ErrorFromErrno(errno, path);
    if (S_ISDIR(info.st_mode))
        return ERROR_ACCESS_DENIED;
    if (S_ISREG(info.st_mode))
        m_size = static_cast<std::uint64_t>(info.st_size);
    return ERROR_SUCCESS;
}

const CFileImage::Piece* CFileImage::Holding(std::uint64_t offset, std::uint64_t length) const
{
    for (const Piece& piece : m_pieces) {
        if (offset >= piece.offset && offset - piece.offset <= piece.bytes.size() &&
            length <= piece.bytes.size() - (offset - piece.offset))
            return &piece;
    }
    return nullptr;
}

std::optional<CByteReader> CFileImage::Read(std::uint64_t offset, std::uint64_t length)
{
    if (!m_descriptor || offset > m_size || length > m_size - offset)
        return std::nullopt;
    const Piece* piece = Holding(offset, length);
    if (piece == nullptr) {
        Piece fetched{offset, std::vector<BYTE>(std::min(std::max(length, kPieceBytes), m_size - offset))};
        fetched.bytes.resize(m_descriptor->ReadAt(fetched.bytes.data(), fetched.bytes.size(), offset));
        m_pieces.push_back(std::move(fetched));
        piece = Holding(offset, length);
        if (piece == nullptr)
            return std::nullopt; // the file is shorter now than when it was opened
    }
    return CByteReader(piece->bytes.data() + (offset - piece->offset), length);
}

bool CFileImage::CopyTo(std::uint64_t offset, std::uint64_t length, BYTE* out)
{
    if (!m_descriptor || offset > m_size || length > m_size - offset)
        return false;
    if (const Piece* piece = Holding(offset, length)) {
        std::memcpy(out, piece->bytes.data() + (offset - piece->offset), length);
        return true;
    }
    return m_descriptor->ReadAt(out, length, offset) == length;
}

} // namespace winmodel::detail
