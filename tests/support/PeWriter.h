// Builds small PE32 files for tests, fuzz seeds and benchmarks: DOS header, PE signature,
// an i386 file header, a PE32 optional header with 16 data directories, one .rsrc section
// holding a version resource, optional padding and a certificate table at the end.
// Standard C++ only, so that scripts can compile it without the project's build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pe {

using Bytes = std::vector<std::uint8_t>;

// Where the writer puts things; tests use them to spoil single fields.
constexpr std::uint32_t kPeSignatureOffset = 0x80; // e_lfanew
constexpr std::uint32_t kLfanewField = 0x3C;
constexpr std::uint32_t kDataDirectoryOffset = kPeSignatureOffset + 0x18 + 0x60;
constexpr std::uint32_t kCertificateEntryOffset = kDataDirectoryOffset + 4 * 8; // PE + 0x98
constexpr std::uint32_t kHeadersSize = 0x200;
constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kRsrcRva = 0x1000;
// Size field of the version block's resource data entry (the .rsrc section comes first).
constexpr std::uint32_t kVersionSizeField = kHeadersSize + 72 + 4;

// Raw little-endian access; Put16/Put32 grow the buffer when the field lies past its end.
void Put16(Bytes& bytes, std::size_t offset, std::uint16_t value);
void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value);
std::uint16_t Get16(const Bytes& bytes, std::size_t offset);
std::uint32_t Get32(const Bytes& bytes, std::size_t offset);

struct VersionString {
    std::u16string name;
    std::u16string value;   // may hold zero units
    std::uint16_t type = 1; // 1: text, wValueLength in characters; 0: binary, in bytes
    bool terminated = true; // a zero unit follows the value
};

// One StringFileInfo table, keyed "%04x%04x" by language and code page.
struct StringTable {
    std::uint16_t language = 0x0409;
    std::uint16_t codePage = 0x04B0;
    std::vector<VersionString> strings;
};

struct Translation {
    std::uint16_t language = 0x0409;
    std::uint16_t codePage = 0x04B0;
};

// The \VarFileInfo\Translation value for the given entries.
Bytes TranslationValue(const std::vector<Translation>& translations);

struct VersionInfo {
    // Value of \VarFileInfo\Translation; no VarFileInfo block at all when absent.
    std::optional<Bytes> translation = TranslationValue({Translation{}});
    std::vector<StringTable> tables;
    bool varFileInfoFirst = false; // VarFileInfo before StringFileInfo
};

// A version resource with one translation and one table holding the given values.
VersionInfo SimpleVersion(const std::vector<VersionString>& strings);

// The VS_VERSIONINFO block alone, as the resource holds it.
Bytes BuildVersionBlock(const VersionInfo& info);

// A WIN_CERTIFICATE (revision 2.0, PKCS#7) wrapping the payload, padded to 8 bytes.
Bytes CertificateTable(const Bytes& payload);
Bytes AsciiBytes(const std::string& text);
// Each character followed by a zero byte, as UTF-16LE of ASCII text.
Bytes Utf16Bytes(const std::string& text);

class PeWriter {
public:
    PeWriter& Version(const VersionInfo& info);
    PeWriter& NoVersion();
    // The table is placed at the end of the file and data directory entry 4 points at it.
    PeWriter& Certificate(const Bytes& table);
    // Pads with zeros before the certificate table so that the file has exactly this size.
    // Throws std::invalid_argument when the contents don't fit.
    PeWriter& TotalSize(std::size_t size);

    Bytes Build() const;

private:
    std::optional<VersionInfo> m_version;
    std::optional<Bytes> m_certificate;
    std::size_t m_totalSize = 0;
};

// Writes the bytes to a file; throws std::runtime_error on failure.
void SaveFile(const std::string& path, const Bytes& bytes);

} // namespace pe
