// Checked reads of a machine description's JSON values: each refusal names the file and
// the place, and no number, type or field the format does not know gets through.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace winmodel::description {

using nlohmann::json;

std::string Hex(DWORD value);

// Where in the file a value lies: "processes[2].threads[0].tid".
class Place {
public:
    Place() = default;
    Place Field(const std::string& key) const { return Place(m_path.empty() ? key : m_path + "." + key); }
    Place Item(size_t index) const { return Place(m_path + "[" + std::to_string(index) + "]"); }
    const std::string& Path() const { return m_path; }

private:
    explicit Place(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
};

class Reader {
public:
    explicit Reader(std::string origin) : m_origin(std::move(origin)) {}

    // Throws MachineFileError: "origin: place: what".
    [[noreturn]] void Refuse(const Place& place, const std::string& what) const;

    // The object itself, once every field it holds is one of keys.
    const json& Object(const json& value, const Place& place, std::initializer_list<const char*> keys) const;
    // The array under key; an absent optional array is empty.
    const json& Array(const json& object, const char* key, const Place& place, bool required) const;
    const json& Required(const json& object, const char* key, const Place& place) const;

    // A 32-bit number: a JSON number, or a string of decimal digits or "0x" and hex digits.
    DWORD Number(const json& value, const Place& place) const;
    DWORD RequiredNumber(const json& object, const char* key, const Place& place) const;
    DWORD OptionalNumber(const json& object, const char* key, const Place& place, DWORD fallback) const;
    bool OptionalFlag(const json& object, const char* key, const Place& place) const;
    std::string RequiredString(const json& object, const char* key, const Place& place) const;
    // Hex digits, two to a byte, with spaces, tabs and newlines between them for reading.
    std::vector<BYTE> HexBytes(const std::string& text, const Place& place) const;

private:
    DWORD NumberText(const std::string& text, const Place& place) const;

    std::string m_origin;
};

} // namespace winmodel::description
