// A tiny builder of PE files with a resource section, and of version blocks, for tests.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace peimage {

using Bytes = std::vector<BYTE>;

inline void Put16(Bytes& bytes, size_t offset, std::uint32_t value)
{
    if (bytes.size() < offset + 2)
        bytes.resize(offset + 2);
    bytes[offset] = static_cast<BYTE>(value);
    bytes[offset + 1] = static_cast<BYTE>(value >> 8);
}

inline void Put32(Bytes& bytes, size_t offset, std::uint32_t value)
{
    Put16(bytes, offset, value & 0xFFFF);
    Put16(bytes, offset + 2, value >> 16);
}

inline void Align4(Bytes& bytes)
{
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
}

inline void PutText(Bytes& bytes, const std::u16string& text)
{
    for (char16_t unit : text)
        Put16(bytes, bytes.size(), unit);
    Put16(bytes, bytes.size(), 0);
}

// One node of a version block; wLength is computed, wValueLength is given (or computed:
// characters with the zero for text, bytes otherwise) so that tests can store wrong ones.
struct Node {
    std::u16string key;
    bool text = false;
    Bytes value; // for text: UTF-16 units with their zero
    std::vector<Node> children;
    int valueLength = -1;

    Bytes Serialize() const
    {
        Bytes out(6, 0);
        PutText(out, key);
        Align4(out);
        out.insert(out.end(), value.begin(), value.end());
        for (const Node& child : children) {
            Align4(out);
            const Bytes bytes = child.Serialize();
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        Put16(out, 0, static_cast<std::uint32_t>(out.size()));
        const size_t stored = valueLength >= 0 ? static_cast<size_t>(valueLength)
                              : text           ? value.size() / 2
                                               : value.size();
        Put16(out, 2, static_cast<std::uint32_t>(stored));
        Put16(out, 4, text ? 1 : 0);
        return out;
    }
};

inline Node String(const std::u16string& key, const std::u16string& text)
{
    Node node{key, true, {}, {}};
    PutText(node.value, text);
    return node;
}

inline Node Translations(const std::vector<std::pair<WORD, WORD>>& entries)
{
    Node node{u"Translation", false, {}, {}};
    for (const auto& [language, codePage] : entries) {
        Put16(node.value, node.value.size(), language);
        Put16(node.value, node.value.size(), codePage);
    }
    return node;
}

inline Bytes FixedFileInfo()
{
    Bytes info(52, 0);
    Put32(info, 0, 0xFEEF04BD);
    Put32(info, 4, 0x00010000);
    Put32(info, 8, 0x00010000);  // 1.0
    Put32(info, 12, 0x00000001); // .0.1
    return info;
}

// A version block with one string table per translation, each holding LegalCopyright.
inline Bytes VersionBlock(const std::vector<std::pair<std::u16string, std::u16string>>& tables,
                          const std::vector<std::pair<WORD, WORD>>& translations)
{
    Node strings{u"StringFileInfo", true, {}, {}};
    for (const auto& [name, copyright] : tables)
        strings.children.push_back(Node{name, true, {}, {String(u"LegalCopyright", copyright)}});
    Node variables{u"VarFileInfo", true, {}, {Translations(translations)}};
    Node root{u"VS_VERSION_INFO", false, FixedFileInfo(), {strings, variables}};
    return root.Serialize();
}

// One resource of the tree: type, name and language ids, and its bytes.
struct Resource {
    WORD type;
    WORD name;
    WORD language;
    Bytes data;
};

constexpr DWORD kSectionRva = 0x1000;
constexpr DWORD kSectionOffset = 0x200;
constexpr DWORD kHighBit = 0x80000000;

// A resource section for the resources, in the order given (callers list them sorted, as
// resource compilers do). Directory offsets are from the section's start.
inline Bytes ResourceSection(const std::vector<Resource>& resources)
{
    std::vector<WORD> types;
    for (const Resource& r : resources)
        if (types.empty() || types.back() != r.type)
            types.push_back(r.type);

    auto directory = [](Bytes& out, size_t entries) {
        const size_t at = out.size();
        out.resize(at + 16 + entries * 8, 0);
        Put16(out, at + 14, static_cast<std::uint32_t>(entries));
        return at;
    };
    Bytes out;
    const size_t root = directory(out, types.size());
    std::vector<size_t> dataEntries;
    for (size_t t = 0; t < types.size(); ++t) {
        std::vector<WORD> names;
        for (const Resource& r : resources)
            if (r.type == types[t] && (names.empty() || names.back() != r.name))
                names.push_back(r.name);
        const size_t typeDir = directory(out, names.size());
        Put32(out, root + 16 + t * 8, types[t]);
        Put32(out, root + 20 + t * 8, static_cast<std::uint32_t>(typeDir) | kHighBit);
        for (size_t n = 0; n < names.size(); ++n) {
            std::vector<size_t> languages;
            for (size_t i = 0; i < resources.size(); ++i)
                if (resources[i].type == types[t] && resources[i].name == names[n])
                    languages.push_back(i);
            const size_t nameDir = directory(out, languages.size());
            Put32(out, typeDir + 16 + n * 8, names[n]);
            Put32(out, typeDir + 20 + n * 8, static_cast<std::uint32_t>(nameDir) | kHighBit);
            for (size_t l = 0; l < languages.size(); ++l) {
                const size_t entry = out.size();
                out.resize(entry + 16, 0);
                Put32(out, nameDir + 16 + l * 8, resources[languages[l]].language);
                Put32(out, nameDir + 20 + l * 8, static_cast<std::uint32_t>(entry));
                dataEntries.resize(resources.size());
                dataEntries[languages[l]] = entry;
            }
        }
    }
    for (size_t i = 0; i < resources.size(); ++i) {
        Align4(out);
        Put32(out, dataEntries[i], kSectionRva + static_cast<DWORD>(out.size()));
        Put32(out, dataEntries[i] + 4, static_cast<DWORD>(resources[i].data.size()));
        out.insert(out.end(), resources[i].data.begin(), resources[i].data.end());
    }
    return out;
}

// Offsets of the image's header fields, for tests that spoil them.
constexpr size_t kPeOffset = 0x80;
constexpr size_t kOptionalHeader = kPeOffset + 24;
constexpr size_t kResourceDirectoryEntry32 = kOptionalHeader + 96 + 2 * 8;

// A PE32 (or PE32+) file with one section, ".rsrc", holding the given section bytes.
inline Bytes Image(const Bytes& section, bool pe32Plus = false)
{
    const size_t optionalSize = pe32Plus ? 0xF0 : 0xE0;
    const size_t directories = kOptionalHeader + (pe32Plus ? 112 : 96);
    Bytes image(kSectionOffset, 0);
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, kPeOffset);
    Put32(image, kPeOffset, 0x00004550);
    Put16(image, kPeOffset + 4, pe32Plus ? 0x8664 : 0x014C);
    Put16(image, kPeOffset + 6, 1); // one section
    Put16(image, kPeOffset + 20, static_cast<std::uint32_t>(optionalSize));
    Put16(image, kOptionalHeader, pe32Plus ? 0x20B : 0x10B);
    Put32(image, directories - 4, 16); // NumberOfRvaAndSizes
    Put32(image, directories + 2 * 8, kSectionRva);
    Put32(image, directories + 2 * 8 + 4, static_cast<DWORD>(section.size()));
    const size_t header = kOptionalHeader + optionalSize;
    const char name[8] = ".rsrc";
    std::copy(name, name + 8, image.begin() + static_cast<long>(header));
    Put32(image, header + 8, static_cast<DWORD>(section.size())); // VirtualSize
    Put32(image, header + 12, kSectionRva);
    Put32(image, header + 16, static_cast<DWORD>(section.size())); // SizeOfRawData
    Put32(image, header + 20, kSectionOffset);
    image.insert(image.end(), section.begin(), section.end());
    return image;
}

// A driver-like file whose version resource holds one translation with its copyright.
inline Bytes VersionedImage(const std::u16string& copyright)
{
    return Image(
        ResourceSection({{16, 1, 0x0804, VersionBlock({{u"080404b0", copyright}}, {{0x0804, 0x04b0}})}}));
}

} // namespace peimage
