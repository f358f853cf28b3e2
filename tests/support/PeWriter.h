// Builds small PE files for tests, fuzz seeds and benchmarks: DOS header, PE signature,
// file header, a PE32 (or PE32+) optional header with 16 data directories, one .rsrc
// section holding a resource tree, optional padding and a certificate table at the end.
// Standard C++ only, so that scripts can compile it without the project's build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PeLayout.h"

namespace pe {

using Bytes = std::vector<std::uint8_t>;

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
// A version resource with a translation and a table for each entry, in order, the table
// holding the entry's LegalCopyright.
VersionInfo CopyrightVersion(const std::vector<std::pair<Translation, std::u16string>>& copyrights);

// The VS_VERSIONINFO block alone, as the resource holds it.
Bytes BuildVersionBlock(const VersionInfo& info);

// One node of a version block: wLength (computed; it excludes the padding after the node),
// wValueLength and wType as given, the key, the value and the children, each part on a
// 32-bit boundary. Tests build nodes with wrong lengths from it.
constexpr std::uint16_t kBinaryNode = 0;
constexpr std::uint16_t kTextNode = 1; // wValueLength counts characters
Bytes VersionNode(const std::u16string& key, std::uint16_t type, const Bytes& value,
                  std::uint16_t valueLength, const std::vector<Bytes>& children);
// The text as UTF-16LE with its zero, as a text node's value.
Bytes TextValue(const std::u16string& text);

// One resource of a tree: type, name and language ids, and its bytes.
struct Resource {
    std::uint16_t type;
    std::uint16_t name;
    std::uint16_t language;
    Bytes data;
};
constexpr std::uint16_t kRtVersion = 16;

// A resource section holding the resources in the order given (list them sorted, as
// resource compilers do); directory offsets are from the section's start.
Bytes ResourceSection(const std::vector<Resource>& resources);

enum class Format { Pe32, Pe32Plus };
// An image whose one section, ".rsrc", holds the given bytes, padded to the file alignment.
Bytes Image(const Bytes& resourceSection, Format format = Format::Pe32);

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
