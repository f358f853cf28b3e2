#include "VersionResource.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "ByteReader.h"
#include "NameCompare.h"

namespace winmodel::detail {
namespace {

// Image layout.
constexpr std::uint64_t kNewHeaderOffsetField = 0x3C;
constexpr DWORD kPeSignature = 0x00004550;
constexpr std::uint64_t kFileHeaderSize = 20;
constexpr WORD kPe32Magic = 0x10B;
constexpr WORD kPe32PlusMagic = 0x20B;
constexpr DWORD kResourceDirectoryIndex = 2;
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint64_t kResourceDirectorySize = 16;
constexpr std::uint64_t kResourceEntrySize = 8;
constexpr std::uint64_t kResourceDataEntrySize = 16;
constexpr DWORD kHighBit = 0x80000000;

struct Sections {
    std::uint64_t table = 0; // offset of the first section header
    WORD count = 0;
};

// Where rva lies in the file: the bytes from it to the end of its section's raw data.
struct FileRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// A range of the image, read through it: the resource section.
class CImageRange {
public:
    CImageRange(CImageBytes& image, const FileRange& range) : m_image(image), m_range(range) {}

    std::optional<CByteReader> Read(std::uint64_t offset, std::uint64_t length) const
    {
        if (offset > m_range.length || length > m_range.length - offset)
            return std::nullopt;
        return m_image.Read(m_range.offset + offset, length);
    }
    std::optional<WORD> Word(std::uint64_t offset) const
    {
        const std::optional<CByteReader> bytes = Read(offset, 2);
        return bytes ? bytes->Word(0) : std::nullopt;
    }

private:
    CImageBytes& m_image;
    FileRange m_range;
};

std::optional<FileRange> FromRva(CImageBytes& image, const Sections& sections, DWORD rva)
{
    for (WORD i = 0; i < sections.count; ++i) {
        // VirtualAddress, SizeOfRawData and PointerToRawData, 12 bytes into the header.
        const std::optional<CByteReader> header =
            image.Read(sections.table + i * kSectionHeaderSize + 12, 12);
        if (!header)
            return std::nullopt;
        const DWORD address = *header->Dword(0);
        const DWORD rawSize = *header->Dword(4);
        const DWORD rawPointer = *header->Dword(8);
        if (rva < address || rva - address >= rawSize)
            continue;
        const std::uint64_t offset = static_cast<std::uint64_t>(rawPointer) + (rva - address);
        if (offset >= image.Size())
            return std::nullopt;
        const std::uint64_t inSection = rawSize - (rva - address);
        return FileRange{offset, std::min(inSection, image.Size() - offset)};
    }
    return std::nullopt;
}

struct ResourceRoot {
    VersionSearch result = VersionSearch::NotPortableExecutable;
    Sections sections;
    DWORD rva = 0;
};

ResourceRoot ReadHeaders(CImageBytes& image)
{
    ResourceRoot root;
    if (image.Word(0) != WORD{0x5A4D})
        return root;
    const std::optional<DWORD> peOffset = image.Dword(kNewHeaderOffsetField);
    if (!peOffset || image.Dword(*peOffset) != kPeSignature)
        return root;
    const std::uint64_t fileHeader = static_cast<std::uint64_t>(*peOffset) + 4;
    const std::optional<WORD> sectionCount = image.Word(fileHeader + 2);
    const std::optional<WORD> optionalSize = image.Word(fileHeader + 16);
    const std::uint64_t optionalStart = fileHeader + kFileHeaderSize;
    const std::optional<WORD> magic = image.Word(optionalStart);
    if (!sectionCount || !optionalSize || !magic)
        return root;
    const std::optional<CByteReader> optional = image.Read(optionalStart, *optionalSize);
    if (!optional)
        return root;

    std::uint64_t directoryCountField;
    if (*magic == kPe32Magic)
        directoryCountField = 92;
    else if (*magic == kPe32PlusMagic)
        directoryCountField = 108;
    else
        return root;
    const std::uint64_t entry = directoryCountField + 4 + kResourceDirectoryIndex * 8;

    root.result = VersionSearch::NoResources;
    const std::optional<DWORD> directoryCount = image.Dword(optionalStart + directoryCountField);
    if (!directoryCount || *directoryCount <= kResourceDirectoryIndex || entry + 8 > *optionalSize)
        return root;
    root.rva = optional->Dword(entry).value_or(0);
    if (root.rva == 0)
        return root;
    root.sections = {optionalStart + *optionalSize, *sectionCount};
    root.result = VersionSearch::Found;
    return root;
}

// One step of the walk: the entry with the given id (or the first entry) of the directory
// at offset. Gives the entry's data field, or the reason for stopping in result.
std::optional<DWORD> FindEntry(const CImageRange& resources, std::uint64_t directory, std::optional<WORD> id,
                               VersionSearch notFound, VersionSearch& result)
{
    const std::optional<WORD> named = resources.Word(directory + 12);
    const std::optional<WORD> ids = resources.Word(directory + 14);
    if (!named || !ids) {
        result = VersionSearch::BadResourceData;
        return std::nullopt;
    }
    const std::uint32_t count = std::min<std::uint32_t>(*named + *ids, kMaxResourceEntries);
    const std::optional<CByteReader> entries =
        resources.Read(directory + kResourceDirectorySize, count * kResourceEntrySize);
    if (!entries) {
        result = VersionSearch::BadResourceData;
        return std::nullopt;
    }
    for (std::uint32_t i = id ? std::min<std::uint32_t>(*named, count) : 0; i < count; ++i) {
        const DWORD name = *entries->Dword(i * kResourceEntrySize);
        if (!id || name == *id)
            return *entries->Dword(i * kResourceEntrySize + 4);
    }
    result = notFound;
    return std::nullopt;
}

// A buffer already in memory: all of it is held, and nothing else is there.
class CMemoryImage : public CImageBytes {
public:
    CMemoryImage(const BYTE* image, std::uint64_t size) : m_bytes(image, size) { Hold(0, m_bytes); }
    std::uint64_t Size() const override { return m_bytes.Size(); }

protected:
    std::optional<CByteReader> Fetch(std::uint64_t, std::uint64_t) override { return std::nullopt; }

private:
    CByteReader m_bytes;
};

} // namespace

VersionResourceLocation FindVersionResource(CImageBytes& image)
{
    VersionResourceLocation location;
    const ResourceRoot root = ReadHeaders(image);
    location.result = root.result;
    if (root.result != VersionSearch::Found)
        return location;
    const std::optional<FileRange> resourceRange = FromRva(image, root.sections, root.rva);
    if (!resourceRange) {
        location.result = VersionSearch::NoResources;
        return location;
    }
    const CImageRange resources(image, *resourceRange);

    // Type, name, language: the first two levels lead to directories, the last to data.
    const std::optional<WORD> wanted[kResourceLevels] = {kVersionResourceType, kVersionResourceName,
                                                         std::nullopt};
    const VersionSearch missing[kResourceLevels] = {
        VersionSearch::NoVersionType, VersionSearch::NoVersionName, VersionSearch::NoVersionLanguage};
    std::uint64_t directory = 0;
    DWORD target = 0;
    for (unsigned level = 0; level < kResourceLevels; ++level) {
        const std::optional<DWORD> found =
            FindEntry(resources, directory, wanted[level], missing[level], location.result);
        if (!found)
            return location;
        target = *found;
        const bool isDirectory = (target & kHighBit) != 0;
        if (isDirectory != (level + 1 < kResourceLevels)) {
            location.result = VersionSearch::BadResourceData;
            return location;
        }
        directory = target & ~kHighBit;
    }

    // The data entry: its RVA and size, then the block they name inside its section.
    const std::optional<CByteReader> entry = resources.Read(target, kResourceDataEntrySize);
    if (!entry) {
        location.result = VersionSearch::BadResourceData;
        return location;
    }
    const DWORD dataRva = *entry->Dword(0);
    const DWORD dataSize = *entry->Dword(4);
    const std::optional<FileRange> data = FromRva(image, root.sections, dataRva);
    if (!data || dataSize > data->length) {
        location.result = VersionSearch::BadResourceData;
        return location;
    }
    location.result = VersionSearch::Found;
    location.offset = data->offset;
    location.size = dataSize;
    return location;
}

VersionResourceLocation FindVersionResource(const BYTE* image, std::uint64_t imageSize)
{
    CMemoryImage memory(image, imageSize);
    return FindVersionResource(memory);
}

DWORD VersionSearchError(VersionSearch result)
{
    switch (result) {
    case VersionSearch::Found:
        return ERROR_SUCCESS;
    case VersionSearch::NotPortableExecutable:
        return ERROR_BAD_EXE_FORMAT;
    case VersionSearch::NoResources:
        return ERROR_RESOURCE_DATA_NOT_FOUND;
    case VersionSearch::NoVersionType:
        return ERROR_RESOURCE_TYPE_NOT_FOUND;
    case VersionSearch::NoVersionName:
        return ERROR_RESOURCE_NAME_NOT_FOUND;
    case VersionSearch::NoVersionLanguage:
        return ERROR_RESOURCE_LANG_NOT_FOUND;
    case VersionSearch::BadResourceData:
        break;
    }
    return ERROR_INVALID_DATA;
}

namespace {

// One node of a version block: wLength, wValueLength, wType, a zero-terminated key, then
// the value and the children, each starting on a 4-byte boundary of the block.
struct VersionNode {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t keyStart = 0;
    std::uint64_t keyLength = 0; // in characters, without the zero
    std::uint64_t value = 0;
    UINT valueLength = 0; // as reported, cut to the node
    UINT storedValueLength = 0;
    std::uint64_t children = 0;
};

constexpr std::uint64_t kNodeHeaderSize = 6;
constexpr WORD kTextValue = 1;

std::uint64_t Align4(std::uint64_t offset)
{
    return (offset + 3) & ~std::uint64_t{3};
}

// The little-endian unit at offset of bytes, which the caller has seen to lie inside them.
WORD UnitAt(const BYTE* bytes, std::uint64_t offset)
{
    return static_cast<WORD>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::optional<VersionNode> ReadNode(const CByteReader& block, std::uint64_t start, std::uint64_t limit)
{
    // limit is the block's size or a node's end inside it: every byte before it may be read.
    const BYTE* bytes = block.Bytes();
    if (!block.Contains(start, kNodeHeaderSize))
        return std::nullopt;
    const WORD length = UnitAt(bytes, start);
    const WORD valueLength = UnitAt(bytes, start + 2);
    const WORD type = UnitAt(bytes, start + 4);
    if (length < kNodeHeaderSize || start + length > limit)
        return std::nullopt;
    VersionNode node;
    node.start = start;
    node.end = start + length;
    node.keyStart = start + kNodeHeaderSize;
    std::uint64_t at = node.keyStart;
    // Four units at a time while the node holds them, to the word that has the zero.
    while (at + 8 <= node.end) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, sizeof word);
        if (((word - 0x0001000100010001) & ~word & 0x8000800080008000) != 0)
            break;
        at += 8;
    }
    while (true) {
        if (at + 2 > node.end)
            return std::nullopt; // the key runs out of the node
        if (UnitAt(bytes, at) == 0)
            break;
        at += 2;
    }
    node.keyLength = (at - node.keyStart) / 2;
    node.value = std::min(Align4(at + 2), node.end);
    const std::uint64_t unit = type == kTextValue ? 2 : 1;
    const std::uint64_t fits = (node.end - node.value) / unit;
    node.valueLength = static_cast<UINT>(std::min<std::uint64_t>(valueLength, fits));
    node.storedValueLength = valueLength;
    node.children = std::min(Align4(node.value + std::uint64_t{valueLength} * unit), node.end);
    return node;
}

// Whether node's key is the component of a query that starts at name and ends at "\\" or at
// its end, without regard to ASCII case.
bool KeyIs(const CByteReader& block, const VersionNode& node, const WCHAR* name)
{
    const BYTE* key = block.Bytes() + node.keyStart; // the key lies inside the node
    for (size_t i = 0; i < node.keyLength; ++i) {
        // The key holds no zero, so a component that ends first differs here.
        if (name[i] == u'\\' || FoldAscii(static_cast<char16_t>(UnitAt(key, 2 * i))) != FoldAscii(name[i]))
            return false;
    }
    return name[node.keyLength] == 0 || name[node.keyLength] == u'\\';
}

std::optional<VersionNode> FindChild(const CByteReader& block, const VersionNode& parent, const WCHAR* name)
{
    std::uint64_t at = parent.children;
    while (at + kNodeHeaderSize <= parent.end) {
        const std::optional<VersionNode> child = ReadNode(block, at, parent.end);
        if (!child)
            return std::nullopt;
        if (KeyIs(block, *child, name))
            return child;
        at = Align4(child->end);
    }
    return std::nullopt;
}

} // namespace

bool QueryVersionValue(const BYTE* block, std::uint64_t blockSize, const WCHAR* subBlock, VersionValue& value)
{
    const CByteReader reader(block, blockSize);
    std::optional<VersionNode> node = ReadNode(reader, 0, blockSize);
    if (!node || subBlock == nullptr)
        return false;
    const WCHAR* at = subBlock;
    while (*at != 0) {
        if (*at == u'\\') {
            ++at;
            continue;
        }
        node = FindChild(reader, *node, at);
        if (!node)
            return false;
        at += node->keyLength; // the component, which the key spells
    }
    // The node lies inside the block, and its value inside the node.
    const std::optional<CByteReader> rest = reader.Tail(node->value);
    if (!rest)
        return false;
    value.data = rest->Bytes();
    value.length = node->valueLength;
    value.storedLength = node->storedValueLength;
    return true;
}

} // namespace winmodel::detail
