// Checked little-endian reads from a range of bytes: a file view, a resource, a block read
// out of another process. Offsets and lengths are 64-bit, so offset + size cannot wrap; a
// read or a sub-range that does not lie wholly inside the range gives no result, never a
// fault. Free of Windows headers, so that the dialog template reads use it on every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

class CByteReader {
public:
    CByteReader() = default; // an empty range
    CByteReader(const void* data, std::uint64_t size)
        : m_data(static_cast<const std::uint8_t*>(data)), m_size(data != nullptr ? size : 0)
    {
    }

    std::uint64_t Size() const { return m_size; }
    // The first byte of the range: every byte up to Size() may be read through it.
    const std::uint8_t* Bytes() const { return m_data; }

    bool Contains(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }

    std::optional<std::uint16_t> Word(std::uint64_t offset) const
    {
        if (!Contains(offset, 2))
            return std::nullopt;
        const std::uint8_t* p = m_data + offset;
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }

    std::optional<std::uint32_t> Dword(std::uint64_t offset) const
    {
        if (!Contains(offset, 4))
            return std::nullopt;
        const std::uint8_t* p = m_data + offset;
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    // The length bytes at offset, as a range of their own.
    std::optional<CByteReader> Sub(std::uint64_t offset, std::uint64_t length) const
    {
        if (!Contains(offset, length))
            return std::nullopt;
        return CByteReader(m_data + offset, length);
    }

    // The bytes from offset to the end of the range.
    std::optional<CByteReader> Tail(std::uint64_t offset) const
    {
        if (offset > m_size)
            return std::nullopt;
        return CByteReader(m_data + offset, m_size - offset);
    }

private:
    const std::uint8_t* m_data = nullptr;
    std::uint64_t m_size = 0;
};
