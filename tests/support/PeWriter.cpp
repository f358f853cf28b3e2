/*
 * Builds a minimal PE image in memory, one little-endian field at a time. A VS_VERSIONINFO tree is
 * built bottom-up by VersionNode, placed in a three-level resource directory by ResourceSection,
 * and put by Image after headers whose offsets come from a per-format layout table. PeWriter holds
 * an optional version, an optional certificate table and a target size. Build combines them in a
 * fixed order: resource section, image, zero padding up to the requested size, then the
 * certificate table, with its data directory entry written last.
 */
#include "PeWriter.h"

#include <fstream>
#include <stdexcept>

namespace pe {
namespace {

constexpr std::uint16_t kSubsystemNative = 1;
// 0x40000040 is the existing initialised-data and readable flags, written into the .rsrc section
// header.
constexpr std::uint32_t kSectionCharacteristics = 0x40000040; // initialised data, readable
// Same language id as the default StringTable and Translation, so Build tags the version resource
// with the language its default table uses.
constexpr std::uint16_t kVersionResourceLanguage = 0x0409;

// What differs between the PE32 and the PE32+ optional header.
struct OptionalHeaderLayout {
    std::uint16_t machine;
    std::uint16_t characteristics;
    std::uint16_t magic;
    std::uint32_t size;
    // Offsets below are relative to the optional header's start; the two formats put the image
    // base at different offsets (28 and 24).
    std::uint32_t imageBaseField;
    // With 4 the four stack and heap fields are packed 32-bit values; with 8 each is a 64-bit slot
    // whose upper half stays zero.
    std::uint32_t sizeFieldWidth; // stack and heap reserve and commit
    std::uint32_t directoryCountField;
    std::uint32_t dataDirectories;
};

constexpr OptionalHeaderLayout kPe32{0x014C, 0x0102, 0x010B, kOptionalHeaderSize32, 28, 4, 92, 96};
constexpr OptionalHeaderLayout kPe32Plus{0x8664, 0x0022, 0x020B, kOptionalHeaderSize64, 24, 8, 108, 112};
// These checks tie the layout table to the absolute offsets in PeLayout.h, so the two cannot drift
// apart without a compile error.
static_assert(kOptionalHeaderOffset + kPe32.directoryCountField == kDirectoryCountField32);
static_assert(kOptionalHeaderOffset + kPe32.dataDirectories == kDataDirectoryOffset32);
static_assert(kOptionalHeaderOffset + kPe32Plus.dataDirectories == kDataDirectoryOffset64);

std::size_t AlignUp(std::size_t value, std::size_t alignment)
{
    // Rounds up to a multiple of alignment, e.g. AlignUp(513, 512) = 1024 and AlignUp(512, 512) =
    // 512; alignment must not be zero.
    return (value + alignment - 1) / alignment * alignment;
}

void Pad(Bytes& bytes, std::size_t alignment)
{
    // Appends zero bytes only; a buffer already on the boundary is left as it is.
    bytes.resize(AlignUp(bytes.size(), alignment), 0);
}

Bytes FixedFileInfo()
{
    // A 52-byte fixed block; fields not written here, such as the flags at 28 and the dates at 44
    // and 48, stay zero.
    Bytes info(52, 0);
    Put32(info, 0, 0xFEEF04BD);  // signature
    Put32(info, 4, 0x00010000);  // structure version
    Put32(info, 8, 0x00050001);  // file version 5.1
    Put32(info, 12, 0x0A280000); // .2600.0
    Put32(info, 16, 0x00050001); // product version
    Put32(info, 20, 0x0A280000);
    Put32(info, 24, 0x3F);       // flags mask
    Put32(info, 32, 0x00040004); // VOS_NT_WINDOWS32
    Put32(info, 36, 3);          // VFT_DRV
    Put32(info, 40, 7);          // VFT2_DRV_SYSTEM
    return info;
}

std::u16string TableKey(std::uint16_t language, std::uint16_t codePage)
{
    static const char digits[] = "0123456789abcdef";
    // Packs language into the high half, e.g. 0x0409 and 0x04B0 give 0x040904B0, which the loop
    // prints as "040904b0", eight lowercase hex digits from the top nibble down.
    const std::uint32_t key = static_cast<std::uint32_t>(language) << 16 | codePage;
    std::u16string text;
    for (int shift = 28; shift >= 0; shift -= 4)
        text.push_back(static_cast<char16_t>(digits[(key >> shift) & 0xF]));
    return text;
}

Bytes StringFileInfo(const std::vector<StringTable>& tables)
{
    std::vector<Bytes> tableNodes;
    for (const StringTable& table : tables) {
        std::vector<Bytes> stringNodes;
        for (const VersionString& string : table.strings) {
            Bytes value = TextValue(string.value);
            // Drops the 2-byte zero unit that TextValue always appends.
            if (!string.terminated)
                value.resize(value.size() - 2);
            // Text nodes report UTF-16 units including any zero, e.g. "5.1" terminated gives 8
            // bytes, so 4; an empty unterminated value reports 0. Other types report bytes.
            const std::size_t reported = string.type == kTextNode ? value.size() / 2 : value.size();
            stringNodes.push_back(
                VersionNode(string.name, string.type, value, static_cast<std::uint16_t>(reported), {}));
        }
        tableNodes.push_back(
            VersionNode(TableKey(table.language, table.codePage), kTextNode, {}, 0, stringNodes));
    }
    return VersionNode(u"StringFileInfo", kTextNode, {}, 0, tableNodes);
}

Bytes VarFileInfo(const Bytes& translation)
{
    // Translation is binary, so its wValueLength is the byte count, 4 per translation entry.
    const Bytes var = VersionNode(u"Translation", kBinaryNode, translation,
                                  static_cast<std::uint16_t>(translation.size()), {});
    return VersionNode(u"VarFileInfo", kTextNode, {}, 0, {var});
}

// A directory with room for its entries at the end of the section; returns its offset.
std::size_t AppendDirectory(Bytes& section, std::size_t entries)
{
    // The new directory starts at the current end, so callers must append directories in the order
    // they are written and record the returned offset.
    const std::size_t at = section.size();
    section.resize(at + kDirectoryHeaderSize + entries * kDirectoryEntrySize, 0);
    // Every entry is counted as an id entry; the named-entry count and other header fields stay
    // zero from the resize.
    Put16(section, at + kDirectoryIdCountField, static_cast<std::uint16_t>(entries));
    return at;
}

void PutEntry(Bytes& section, std::size_t directory, std::size_t index, std::uint32_t id, std::size_t target)
{
    // Entries are 8 bytes each after the directory header: an id, then a target offset, which
    // callers may tag with the subdirectory bit.
    const std::size_t entry = directory + kFirstEntryIdField + index * kDirectoryEntrySize;
    Put32(section, entry, id);
    Put32(section, entry + 4, static_cast<std::uint32_t>(target));
}

// The runs of neighbours in [begin, end) that share a key, as [first, last) pairs.
using Run = std::pair<std::size_t, std::size_t>;
// Groups only adjacent equal keys, comparing each element to its run's first, so [16, 16, 24]
// gives {0,2},{2,3}, while an unsorted [16, 24, 16] gives three runs.
std::vector<Run> Runs(const std::vector<Resource>& resources, Run range, std::uint16_t Resource::*key)
{
    std::vector<Run> runs;
    for (std::size_t i = range.first; i < range.second; ++i) {
        if (runs.empty() || resources[i].*key != resources[runs.back().first].*key)
            runs.push_back({i, i});
        runs.back().second = i + 1;
    }
    return runs;
}

void WriteOptionalHeader(Bytes& image, const OptionalHeaderLayout& layout, std::uint32_t rsrcRawSize,
                         std::uint32_t rsrcSize)
{
    const std::uint32_t optional = kOptionalHeaderOffset;
    // The image size spans the section's virtual size rounded to the section alignment, counted
    // from the section's RVA.
    const std::uint32_t imageSize =
        static_cast<std::uint32_t>(kRsrcRva + AlignUp(rsrcSize, kSectionAlignment));
    Put16(image, optional, layout.magic);
    image[optional + 2] = 7;                 // linker version
    Put32(image, optional + 8, rsrcRawSize); // initialised data
    Put32(image, optional + layout.imageBaseField, 0x00010000);
    Put32(image, optional + 32, kSectionAlignment);
    Put32(image, optional + 36, kFileAlignment);
    Put16(image, optional + 40, 5); // operating system 5.1
    Put16(image, optional + 42, 1);
    Put16(image, optional + 48, 5); // subsystem 5.1
    Put16(image, optional + 50, 1);
    Put32(image, optional + 56, imageSize);
    Put32(image, optional + 60, kHeadersSize);
    Put16(image, optional + 68, kSubsystemNative);
    // The four size fields start at 72 in both formats; only their spacing differs.
    const std::uint32_t sizes = optional + 72, width = layout.sizeFieldWidth;
    Put32(image, sizes, 0x00040000);             // stack reserve
    Put32(image, sizes + width, 0x00001000);     // stack commit
    Put32(image, sizes + 2 * width, 0x00100000); // heap reserve
    Put32(image, sizes + 3 * width, 0x00001000); // heap commit
    Put32(image, optional + layout.directoryCountField, kDirectoryCount);
    // Each data directory entry is 8 bytes, an RVA then a size; only the resource entry is filled
    // here.
    const std::uint32_t resources = optional + layout.dataDirectories + kResourceDirectoryIndex * 8;
    Put32(image, resources, kRsrcRva);
    Put32(image, resources + 4, rsrcSize);
}

void WriteHeaders(Bytes& image, const OptionalHeaderLayout& layout, std::uint32_t rsrcRawSize,
                  std::uint32_t rsrcSize)
{
    image[0] = 'M';
    image[1] = 'Z';
    // The DOS header's pointer must name where the signature is written next, or readers will not
    // find the file header.
    Put32(image, kDosPeOffsetField, kPeSignatureOffset);
    Put32(image, kPeSignatureOffset, 0x00004550);

    Put16(image, kFileHeaderOffset, layout.machine);
    Put16(image, kSectionCountField, 1);
    Put32(image, kFileHeaderOffset + 4, 0x3B7D8410); // time stamp
    // The file header's optional-header size comes from the layout, and the section header below
    // is placed directly after that many bytes.
    Put16(image, kOptionalHeaderSizeField, static_cast<std::uint16_t>(layout.size));
    Put16(image, kFileHeaderOffset + 18, layout.characteristics);
    WriteOptionalHeader(image, layout, rsrcRawSize, rsrcSize);

    const std::uint32_t section = kOptionalHeaderOffset + layout.size;
    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        image[section + i] = static_cast<std::uint8_t>(name[i]);
    Put32(image, section + kSectionVirtualSizeField, rsrcSize);
    Put32(image, section + kSectionRvaField, kRsrcRva);
    Put32(image, section + kSectionRawSizeField, rsrcRawSize);
    Put32(image, section + kSectionRawPointerField, kRsrcOffset);
    Put32(image, section + 36, kSectionCharacteristics);
}

} // namespace

void Put16(Bytes& bytes, std::size_t offset, std::uint16_t value)
{
    // Grows the buffer with zeros when the field lies past its end, which lets TextValue and
    // TranslationValue append by writing at size().
    if (bytes.size() < offset + 2)
        bytes.resize(offset + 2, 0);
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    Put16(bytes, offset, static_cast<std::uint16_t>(value));
    Put16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

std::uint16_t Get16(const Bytes& bytes, std::size_t offset)
{
    // at() throws std::out_of_range when either byte lies past the end, unlike Put16, which grows.
    return static_cast<std::uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

std::uint32_t Get32(const Bytes& bytes, std::size_t offset)
{
    return Get16(bytes, offset) | static_cast<std::uint32_t>(Get16(bytes, offset + 2)) << 16;
}

Bytes TranslationValue(const std::vector<Translation>& translations)
{
    // Four bytes per entry, language then code page; an empty list gives an empty value.
    Bytes value;
    for (const Translation& translation : translations) {
        Put16(value, value.size(), translation.language);
        Put16(value, value.size(), translation.codePage);
    }
    return value;
}

VersionInfo SimpleVersion(const std::vector<VersionString>& strings)
{
    VersionInfo info;
    // The translation keeps VersionInfo's default, so the one table and the one translation carry
    // the same language and code page.
    info.tables.push_back(StringTable{0x0409, 0x04B0, strings});
    return info;
}

VersionInfo CopyrightVersion(const std::vector<std::pair<Translation, std::u16string>>& copyrights)
{
    VersionInfo info;
    std::vector<Translation> translations;
    // Duplicate entries are kept, each giving its own table and its own translation.
    for (const auto& [translation, copyright] : copyrights) {
        translations.push_back(translation);
        info.tables.push_back(
            StringTable{translation.language, translation.codePage, {{u"LegalCopyright", copyright}}});
    }
    info.translation = TranslationValue(translations);
    return info;
}

Bytes BuildVersionBlock(const VersionInfo& info)
{
    std::vector<Bytes> children;
    // An empty table list means no StringFileInfo child at all, not an empty one.
    if (!info.tables.empty())
        children.push_back(StringFileInfo(info.tables));
    if (info.translation) {
        const Bytes var = VarFileInfo(*info.translation);
        // With varFileInfoFirst the VarFileInfo child goes before any StringFileInfo; otherwise
        // after it.
        children.insert(info.varFileInfoFirst ? children.begin() : children.end(), var);
    }
    return VersionNode(u"VS_VERSION_INFO", kBinaryNode, FixedFileInfo(), 52, children);
}

Bytes VersionNode(const std::u16string& key, std::uint16_t type, const Bytes& value,
                  std::uint16_t valueLength, const std::vector<Bytes>& children)
{
    // Six header bytes left zero until the end, since wLength is only known once the key, value
    // and children are in.
    Bytes node(6, 0);
    const Bytes keyText = TextValue(key);
    node.insert(node.end(), keyText.begin(), keyText.end());
    // E.g. key "VS_VERSION_INFO" is 15 units plus a zero, 32 bytes; 6 + 32 = 38 pads to 40, and
    // the 52-byte value then ends at 92.
    Pad(node, 4);
    node.insert(node.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        // Padding goes before each child, never after the last part, so wLength excludes trailing
        // padding.
        Pad(node, 4);
        node.insert(node.end(), child.begin(), child.end());
    }
    Put16(node, 0, static_cast<std::uint16_t>(node.size()));
    Put16(node, 2, valueLength);
    Put16(node, 4, type);
    return node;
}

Bytes TextValue(const std::u16string& text)
{
    Bytes bytes;
    // Each unit is written raw, so surrogate pairs pass through unchanged; an empty text still
    // yields the 2-byte zero.
    for (char16_t unit : text)
        Put16(bytes, bytes.size(), unit);
    Put16(bytes, bytes.size(), 0);
    return bytes;
}

Bytes ResourceSection(const std::vector<Resource>& resources)
{
    // Three levels: type, name, language; the data entries follow the directories.
    Bytes section;
    // Offsets of each resource's data entry, recorded in the first pass and filled in the second,
    // once the data's offsets are known.
    std::vector<std::size_t> dataEntries(resources.size());
    const std::vector<Run> types = Runs(resources, {0, resources.size()}, &Resource::type);
    const std::size_t root = AppendDirectory(section, types.size());
    for (std::size_t t = 0; t < types.size(); ++t) {
        const std::vector<Run> names = Runs(resources, types[t], &Resource::name);
        const std::size_t typeDirectory = AppendDirectory(section, names.size());
        // Directory targets carry the subdirectory bit, while the language entries below point at
        // data entries without it.
        PutEntry(section, root, t, resources[types[t].first].type, typeDirectory | kSubdirectoryBit);
        for (std::size_t n = 0; n < names.size(); ++n) {
            const auto [first, last] = names[n];
            const std::size_t nameDirectory = AppendDirectory(section, last - first);
            PutEntry(section, typeDirectory, n, resources[first].name, nameDirectory | kSubdirectoryBit);
            for (std::size_t i = first; i < last; ++i) {
                // A data-entry slot is reserved right after its language entry is set up; its RVA
                // and size stay zero until the loop below.
                dataEntries[i] = section.size();
                section.resize(section.size() + kDataEntrySize, 0);
                PutEntry(section, nameDirectory, i - first, resources[i].language, dataEntries[i]);
            }
        }
    }
    for (std::size_t i = 0; i < resources.size(); ++i) {
        Pad(section, 4);
        // Data is 4-byte aligned; its address is an RVA, the section's RVA plus the offset within
        // the section.
        Put32(section, dataEntries[i], kRsrcRva + static_cast<std::uint32_t>(section.size()));
        Put32(section, dataEntries[i] + kDataEntrySizeField,
              static_cast<std::uint32_t>(resources[i].data.size()));
        section.insert(section.end(), resources[i].data.begin(), resources[i].data.end());
    }
    return section;
}

Bytes Image(const Bytes& resourceSection, Format format)
{
    const std::uint32_t rsrcSize = static_cast<std::uint32_t>(resourceSection.size());
    // The raw size is the resource bytes rounded up to the file alignment, and the image is
    // zero-filled to exactly that.
    const std::uint32_t rsrcRawSize = static_cast<std::uint32_t>(AlignUp(rsrcSize, kFileAlignment));
    Bytes image(kHeadersSize, 0);
    WriteHeaders(image, format == Format::Pe32Plus ? kPe32Plus : kPe32, rsrcRawSize, rsrcSize);
    image.insert(image.end(), resourceSection.begin(), resourceSection.end());
    image.resize(kHeadersSize + rsrcRawSize, 0);
    return image;
}

Bytes CertificateTable(const Bytes& payload)
{
    Bytes table(8, 0);
    table.insert(table.end(), payload.begin(), payload.end());
    Pad(table, 8);
    // The length counts the 8-byte header and the padding, e.g. a 5-byte payload gives 13, padded
    // to 16.
    Put32(table, 0, static_cast<std::uint32_t>(table.size()));
    Put16(table, 4, 0x0200); // WIN_CERT_REVISION_2_0
    Put16(table, 6, 0x0002); // WIN_CERT_TYPE_PKCS_SIGNED_DATA
    return table;
}

Bytes AsciiBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes Utf16Bytes(const std::string& text)
{
    Bytes bytes;
    for (char c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

PeWriter& PeWriter::Version(const VersionInfo& info)
{
    // Each setter replaces the earlier value and returns the writer, so calls chain and the last
    // one wins.
    m_version = info;
    return *this;
}

PeWriter& PeWriter::NoVersion()
{
    m_version.reset();
    return *this;
}

PeWriter& PeWriter::Certificate(const Bytes& table)
{
    m_certificate = table;
    return *this;
}

PeWriter& PeWriter::TotalSize(std::size_t size)
{
    m_totalSize = size;
    return *this;
}

Bytes PeWriter::Build() const
{
    // Without a version resource the section holds an empty resource directory.
    std::vector<Resource> resources;
    if (m_version)
        resources.push_back({kRtVersion, 1, kVersionResourceLanguage, BuildVersionBlock(*m_version)});
    Bytes image = Image(ResourceSection(resources));

    const std::size_t tableSize = m_certificate ? m_certificate->size() : 0;
    // Zero means no requested size. E.g. a 1536-byte image, a 16-byte table and 4096 give an image
    // padded to 4080 and a 4096-byte file; with 1500 it throws.
    if (m_totalSize != 0) {
        if (m_totalSize < image.size() + tableSize)
            throw std::invalid_argument("PE contents larger than the requested size");
        image.resize(m_totalSize - tableSize, 0);
    }
    if (m_certificate) {
        // This entry holds a file offset, not an RVA: the table's position at the image's current
        // end.
        Put32(image, kCertificateEntryOffset, static_cast<std::uint32_t>(image.size()));
        Put32(image, kCertificateEntryOffset + 4, static_cast<std::uint32_t>(tableSize));
        image.insert(image.end(), m_certificate->begin(), m_certificate->end());
    }
    return image;
}

void SaveFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed, so the write is skipped and the flush check reports
    // it as well.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

} // namespace pe
