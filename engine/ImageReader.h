// Checked little-endian reads from a view of a file. Offsets are 64-bit so that
// offset + size cannot wrap; a read outside the view fails instead of faulting.
#pragma once

#include <windows.h>

#include <cstdint>

class CImageReader {
public:
    CImageReader(const BYTE* image, DWORD size) : m_image(image), m_size(size) {}

    bool Contains(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }

    bool ReadWord(std::uint64_t offset, WORD& value) const
    {
        if (!Contains(offset, 2))
            return false;
        const BYTE* p = m_image + offset;
        value = static_cast<WORD>(p[0] | (p[1] << 8));
        return true;
    }

    bool ReadDword(std::uint64_t offset, DWORD& value) const
    {
        if (!Contains(offset, 4))
            return false;
        const BYTE* p = m_image + offset;
        value = static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
                (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
        return true;
    }

    const BYTE* At(std::uint64_t offset) const { return m_image + offset; }

private:
    const BYTE* m_image;
    DWORD m_size;
};
