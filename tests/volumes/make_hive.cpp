// make_hive OUT KEYS.json: a registry hive file of the keys and values that KEYS names,
// {"keys": {"A\\B": {"Value": ["dword", 1], "Path": ["expand_sz", "\\SystemRoot\\x"]}}},
// written from our own seed by hivex. Types: sz, expand_sz, multi_sz (a list), dword,
// binary (hex digits), dword_bytes (a REG_DWORD of these hex digits, of any length),
// zeros (a REG_BINARY of that many zero bytes).
#include <hivex.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "HiveSeed.h"

namespace {

using Json = nlohmann::json;

// Writes UTF-16LE bytes, low byte first: each lead byte's marker bits are masked off and every
// following byte adds six bits. For "救", E6 95 91 gives 6, then 0x195, then 0x6551, written as 51
// 65. Bytes are not checked for validity.
std::string Utf16(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        uint32_t code = lead;
        size_t length = 1;
        if (lead >= 0xF0) {
            code = lead & 0x07, length = 4;
        } else if (lead >= 0xE0) {
            code = lead & 0x0F, length = 3;
        } else if (lead >= 0xC0) {
            code = lead & 0x1F, length = 2;
        }
        for (size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        auto unit = [&](uint32_t u) { out += static_cast<char>(u & 0xFF), out += static_cast<char>(u >> 8); };
        // A code point past U+FFFF becomes a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D
        // and then 0xDE00.
        if (code >= 0x10000) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
    }
    return out;
}

// The value is a [kind, data] array; the bytes come back and type is set through the reference.
// Any kind not named here is stored as REG_SZ.
std::string Data(const Json& value, hive_type& type)
{
    const std::string kind = value.at(0);
    if (kind == "dword") {
        type = hive_t_REG_DWORD;
        const uint32_t number = value.at(1);
        // Little-endian, so 1 becomes 01 00 00 00.
        return std::string{static_cast<char>(number & 0xFF), static_cast<char>((number >> 8) & 0xFF),
                           static_cast<char>((number >> 16) & 0xFF), static_cast<char>(number >> 24)};
    }
    if (kind == "zeros") {
        type = hive_t_REG_BINARY;
        return std::string(value.at(1).get<size_t>(), '\0');
    }
    if (kind == "binary" || kind == "dword_bytes") {
        type = kind == "binary" ? hive_t_REG_BINARY : hive_t_REG_DWORD;
        const std::string hex = value.at(1);
        std::string bytes;
        // Two hex digits make each byte: "0102" gives 01 02, and an odd last digit is dropped.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return bytes;
    }
    if (kind == "multi_sz") {
        type = hive_t_REG_MULTI_SZ;
        std::string bytes;
        // Each string ends in a two-byte null and one more ends the list: ["a"] gives 61 00 00 00
        // 00 00.
        for (const std::string item : value.at(1))
            bytes += Utf16(item) + std::string(2, '\0');
        return bytes + std::string(2, '\0');
    }
    type = kind == "expand_sz" ? hive_t_REG_EXPAND_SZ : hive_t_REG_SZ;
    return Utf16(value.at(1).get<std::string>()) + std::string(2, '\0');
}

// The child of exactly that name: hivex's own look-up ignores case, and tests make keys one
// case apart.
hive_node_h ExactChild(hive_h* hive, hive_node_h node, const std::string& name)
{
    hive_node_h found = 0;
    hive_node_h* children = hivex_node_children(hive, node);
    // Names are compared case-sensitively; the array ends at a 0 handle, and when several children
    // match, the last one wins. Each name and the array are freed.
    for (hive_node_h* child = children; child != nullptr && *child != 0; ++child) {
        char* childName = hivex_node_name(hive, *child);
        if (childName != nullptr && name == childName)
            found = *child;
        std::free(childName);
    }
    std::free(children);
    return found;
}

// Walks the backslash-separated path from the root, creating each missing key on the way; 0 when a
// key cannot be created. An empty path gives the root itself.
hive_node_h KeyOf(hive_h* hive, const std::string& path)
{
    hive_node_h node = hivex_root(hive);
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(start, end - start);
        hive_node_h child = ExactChild(hive, node, name);
        node = child != 0 ? child : hivex_node_add_child(hive, node, name.c_str());
        if (node == 0)
            return 0;
        start = end + 1;
    }
    return node;
}

bool SetValues(hive_h* hive, hive_node_h node, const Json& values)
{
    // Pointers into names and data are taken only after the loop: push_back can move the strings,
    // and a pointer taken earlier could then point at freed memory.
    std::vector<std::string> names;
    std::vector<std::string> data;
    std::vector<hive_set_value> set;
    for (const auto& [name, value] : values.items()) {
        hive_type type;
        names.push_back(name);
        data.push_back(Data(value, type));
        set.push_back({nullptr, type, data.back().size(), nullptr});
    }
    for (size_t i = 0; i < set.size(); ++i) {
        set[i].key = names[i].data();
        set[i].value = data[i].data();
    }
    // All of the key's values go in one call.
    return hivex_node_set_values(hive, node, set.size(), set.data(), 0) == 0;
}

} // namespace

// Exits 2 on wrong usage and 1 on any failure. The seed is written first because hivex opens an
// existing hive and cannot start one.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_hive OUT KEYS.json\n");
        return 2;
    }
    std::ifstream descriptionFile(argv[2]);
    const Json description = Json::parse(descriptionFile);
    if (!WriteSeedHive(argv[1])) {
        std::perror(argv[1]);
        return 1;
    }
    hive_h* hive = hivex_open(argv[1], HIVEX_OPEN_WRITE);
    if (hive == nullptr) {
        std::perror("hivex_open");
        return 1;
    }
    bool ok = true;
    // Once ok is false, later keys are still created but get no values, and the commit is skipped,
    // so the file on disk stays the seed.
    for (const auto& [path, values] : description.at("keys").items()) {
        const hive_node_h node = KeyOf(hive, path);
        ok = ok && node != 0 && SetValues(hive, node, values);
    }
    ok = ok && hivex_commit(hive, nullptr, 0) == 0;
    if (!ok)
        std::perror("hivex");
    hivex_close(hive);
    return ok ? 0 : 1;
}
