#include "PeWriter.h"

#include <fstream>
#include <stdexcept>

namespace pe {
namespace {

constexpr std::uint16_t kMachineI386 = 0x014C;
constexpr std::uint16_t kOptionalHeaderSize = 0xE0; // PE32 with 16 directories
constexpr std::uint16_t kCharacteristics = 0x0102;  // executable image, 32-bit machine
constexpr std::uint16_t kMagicPe32 = 0x010B;
constexpr std::uint16_t kSubsystemNative = 1;
constexpr std::uint32_t kDirectoryCount = 16;
constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kSectionTableOffset = kPeSignatureOffset + 4 + 20 + kOptionalHeaderSize;
constexpr std::uint32_t kSectionCharacteristics = 0x40000040; // initialised data, readable
constexpr std::uint16_t kRtVersion = 16;
constexpr std::uint16_t kVersionResourceLanguage = 0x0409;

std::size_t AlignUp(std::size_t value, std::size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

void Pad(Bytes& bytes, std::size_t alignment)
{
    bytes.resize(AlignUp(bytes.size(), alignment), 0);
}

void AppendWide(Bytes& bytes, const std::u16string& text)
{
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
}

// One node of a version resource: wLength, wValueLength, wType, key, value, children,
// each part starting on a 32-bit boundary. wLength excludes the padding after the node.
Bytes VersionNode(const std::u16string& key, std::uint16_t type, const Bytes& value,
                  std::uint16_t valueLength, const std::vector<Bytes>& children)
{
    Bytes node(6, 0);
    AppendWide(node, key);
    Pad(node, 4);
    node.insert(node.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        Pad(node, 4);
        node.insert(node.end(), child.begin(), child.end());
    }
    Put16(node, 0, static_cast<std::uint16_t>(node.size()));
    Put16(node, 2, valueLength);
    Put16(node, 4, type);
    return node;
}

Bytes FixedFileInfo()
{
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
            Bytes value;
            AppendWide(value, string.value);
            if (!string.terminated)
                value.resize(value.size() - 2);
            const std::size_t reported = string.type == 1 ? value.size() / 2 : value.size();
            stringNodes.push_back(
                VersionNode(string.name, string.type, value, static_cast<std::uint16_t>(reported), {}));
        }
        tableNodes.push_back(VersionNode(TableKey(table.language, table.codePage), 1, {}, 0, stringNodes));
    }
    return VersionNode(u"StringFileInfo", 1, {}, 0, tableNodes);
}

Bytes VarFileInfo(const Bytes& translation)
{
    const Bytes var =
        VersionNode(u"Translation", 0, translation, static_cast<std::uint16_t>(translation.size()), {});
    return VersionNode(u"VarFileInfo", 1, {}, 0, {var});
}

// Resource tree: type RT_VERSION, name 1, one language, then the data entry and the block.
Bytes ResourceSection(const Bytes& versionBlock)
{
    constexpr std::uint32_t kTypeDirectory = 0, kNameDirectory = 24, kLanguageDirectory = 48;
    constexpr std::uint32_t kDataEntry = 72, kData = 88;
    constexpr std::uint32_t kSubdirectory = 0x80000000;
    Bytes section(kData, 0);
    auto directory = [&section](std::uint32_t at, std::uint32_t id, std::uint32_t target) {
        Put16(section, at + 14, 1); // one entry, by id
        Put32(section, at + 16, id);
        Put32(section, at + 20, target);
    };
    directory(kTypeDirectory, kRtVersion, kSubdirectory | kNameDirectory);
    directory(kNameDirectory, 1, kSubdirectory | kLanguageDirectory);
    directory(kLanguageDirectory, kVersionResourceLanguage, kDataEntry);
    Put32(section, kDataEntry, kRsrcRva + kData);
    Put32(section, kDataEntry + 4, static_cast<std::uint32_t>(versionBlock.size()));
    section.insert(section.end(), versionBlock.begin(), versionBlock.end());
    return section;
}

void WriteHeaders(Bytes& image, std::uint32_t rsrcRawSize, std::uint32_t rsrcVirtualSize,
                  std::uint32_t rsrcSize)
{
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, kLfanewField, kPeSignatureOffset);
    Put32(image, kPeSignatureOffset, 0x00004550);

    const std::uint32_t file = kPeSignatureOffset + 4;
    Put16(image, file, kMachineI386);
    Put16(image, file + 2, 1); // one section
    Put32(image, file + 4, 0x3B7D8410);
    Put16(image, file + 16, kOptionalHeaderSize);
    Put16(image, file + 18, kCharacteristics);

    const std::uint32_t optional = file + 20;
    const std::uint32_t imageSize =
        static_cast<std::uint32_t>(kRsrcRva + AlignUp(rsrcVirtualSize, kSectionAlignment));
    Put16(image, optional, kMagicPe32);
    image[optional + 2] = 7;                 // linker version
    Put32(image, optional + 8, rsrcRawSize); // initialised data
    Put32(image, optional + 28, 0x00010000); // image base
    Put32(image, optional + 32, kSectionAlignment);
    Put32(image, optional + 36, kFileAlignment);
    Put16(image, optional + 40, 5); // operating system 5.1
    Put16(image, optional + 42, 1);
    Put16(image, optional + 48, 5); // subsystem 5.1
    Put16(image, optional + 50, 1);
    Put32(image, optional + 56, imageSize);
    Put32(image, optional + 60, kHeadersSize);
    Put16(image, optional + 68, kSubsystemNative);
    Put32(image, optional + 72, 0x00040000); // stack reserve
    Put32(image, optional + 76, 0x00001000); // stack commit
    Put32(image, optional + 80, 0x00100000); // heap reserve
    Put32(image, optional + 84, 0x00001000); // heap commit
    Put32(image, optional + 92, kDirectoryCount);
    Put32(image, kDataDirectoryOffset + kResourceDirectory * 8, kRsrcRva);
    Put32(image, kDataDirectoryOffset + kResourceDirectory * 8 + 4, rsrcSize);

    const std::uint32_t section = kSectionTableOffset;
    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        image[section + i] = static_cast<std::uint8_t>(name[i]);
    Put32(image, section + 8, rsrcVirtualSize);
    Put32(image, section + 12, kRsrcRva);
    Put32(image, section + 16, rsrcRawSize);
    Put32(image, section + 20, kHeadersSize);
    Put32(image, section + 36, kSectionCharacteristics);
}

} // namespace

void Put16(Bytes& bytes, std::size_t offset, std::uint16_t value)
{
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
    return static_cast<std::uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

std::uint32_t Get32(const Bytes& bytes, std::size_t offset)
{
    return Get16(bytes, offset) | static_cast<std::uint32_t>(Get16(bytes, offset + 2)) << 16;
}

Bytes TranslationValue(const std::vector<Translation>& translations)
{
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
    info.tables.push_back(StringTable{0x0409, 0x04B0, strings});
    return info;
}

Bytes BuildVersionBlock(const VersionInfo& info)
{
    std::vector<Bytes> children;
    if (!info.tables.empty())
        children.push_back(StringFileInfo(info.tables));
    if (info.translation) {
        const Bytes var = VarFileInfo(*info.translation);
        children.insert(info.varFileInfoFirst ? children.begin() : children.end(), var);
    }
    return VersionNode(u"VS_VERSION_INFO", 0, FixedFileInfo(), 52, children);
}

Bytes CertificateTable(const Bytes& payload)
{
    Bytes table(8, 0);
    table.insert(table.end(), payload.begin(), payload.end());
    Pad(table, 8);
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
    Bytes rsrc = m_version ? ResourceSection(BuildVersionBlock(*m_version)) : Bytes(16, 0);
    const std::uint32_t rsrcSize = static_cast<std::uint32_t>(rsrc.size());
    const std::uint32_t rsrcRawSize = static_cast<std::uint32_t>(AlignUp(rsrc.size(), kFileAlignment));

    Bytes image(kHeadersSize, 0);
    WriteHeaders(image, rsrcRawSize, rsrcSize, rsrcSize);
    rsrc.resize(rsrcRawSize, 0);
    image.insert(image.end(), rsrc.begin(), rsrc.end());

    const std::size_t tableSize = m_certificate ? m_certificate->size() : 0;
    if (m_totalSize != 0) {
        if (m_totalSize < image.size() + tableSize)
            throw std::invalid_argument("PE contents larger than the requested size");
        image.resize(m_totalSize - tableSize, 0);
    }
    if (m_certificate) {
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
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

} // namespace pe
