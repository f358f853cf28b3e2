// The version resource of a PE image and the values of a version block: every read is
// checked against the image's size in 64-bit arithmetic, so any bytes at all give an
// answer and never a fault.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "ByteReader.h"

namespace winmodel::detail {

// The resource walk goes exactly three levels deep (type, name, language), so a directory
// that points at itself or an ancestor cannot make it loop.
constexpr unsigned kResourceLevels = 3;
// Entries looked at in one resource directory; the rest of a larger one is ignored.
constexpr std::uint32_t kMaxResourceEntries = 4096;
constexpr WORD kVersionResourceType = 16; // RT_VERSION
constexpr WORD kVersionResourceName = 1;  // VS_VERSION_INFO

enum class VersionSearch {
    Found,
    NotPortableExecutable, // no MZ, no PE signature, or headers cut short
    NoResources,           // no resource directory, or it lies in no section's data
    NoVersionType,
    NoVersionName,
    NoVersionLanguage,
    BadResourceData, // a directory, entry or data block cut short or of the wrong kind
};

struct VersionResourceLocation {
    VersionSearch result = VersionSearch::NotPortableExecutable;
    std::uint64_t offset = 0; // of the version block in the image, when found
    std::uint32_t size = 0;   // of the version block in bytes, when found
};

// A file image whose bytes are fetched as the walk asks for them, so that a file is read
// only where its headers lead: a file on disk, or a buffer in memory. The piece last fetched
// is looked in first, without a call: the walk reads most fields from the piece before.
class CImageBytes {
public:
    virtual ~CImageBytes() = default;
    virtual std::uint64_t Size() const = 0;
    // The length bytes at offset, readable as long as this object lives; no result when
    // they do not all lie inside the image or cannot be read.
    std::optional<CByteReader> Read(std::uint64_t offset, std::uint64_t length)
    {
        if (offset >= m_heldOffset) {
            if (std::optional<CByteReader> held = m_held.Sub(offset - m_heldOffset, length))
                return held;
        }
        return Fetch(offset, length);
    }

    std::optional<WORD> Word(std::uint64_t offset)
    {
        const std::optional<CByteReader> bytes = Read(offset, 2);
        return bytes ? bytes->Word(0) : std::nullopt;
    }
    std::optional<DWORD> Dword(std::uint64_t offset)
    {
        const std::optional<CByteReader> bytes = Read(offset, 4);
        return bytes ? bytes->Dword(0) : std::nullopt;
    }

protected:
    // What Read gives for bytes that the piece held does not cover.
    virtual std::optional<CByteReader> Fetch(std::uint64_t offset, std::uint64_t length) = 0;
    // The piece Read looks in first: bytes, which lie at offset of the image and stay
    // readable until Forget or as long as this object lives.
    void Hold(std::uint64_t offset, const CByteReader& bytes)
    {
        m_heldOffset = offset;
        m_held = bytes;
    }
    void Forget() { Hold(0, CByteReader()); }

private:
    std::uint64_t m_heldOffset = 0;
    CByteReader m_held;
};

// Finds the RT_VERSION resource named VS_VERSION_INFO, in the first language that its
// directory lists, in a PE32 or PE32+ file image (the file as stored, not as loaded:
// section data is found through the section table).
VersionResourceLocation FindVersionResource(CImageBytes& image);
// The same over a buffer of imageSize bytes.
VersionResourceLocation FindVersionResource(const BYTE* image, std::uint64_t imageSize);

// The GetLastError code of a search that found nothing.
DWORD VersionSearchError(VersionSearch result);

struct VersionValue {
    const BYTE* data = nullptr; // the value inside the block
    UINT length = 0;            // wValueLength: characters for a text value, bytes otherwise
    UINT storedLength = 0;      // wValueLength as the node holds it, whether it fits or not
};

// Looks subBlock up in a version block of blockSize bytes, as VerQueryValueW does: "\"
// (or "") is the root's own value, the VS_FIXEDFILEINFO; otherwise each component between
// backslashes names a child of the node before, matched without regard to ASCII case.
// Every node must lie inside its parent and the root inside the block. A value that runs
// past its node is cut to what lies inside it in length, so data + length never leaves
// the block; storedLength keeps the node's own figure.
bool QueryVersionValue(const BYTE* block, std::uint64_t blockSize, const WCHAR* subBlock,
                       VersionValue& value);

} // namespace winmodel::detail
