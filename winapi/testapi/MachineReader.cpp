/*
 * Turns values of a parsed nlohmann JSON machine description into checked 32-bit numbers, flags,
 * strings, arrays and byte vectors, and throws MachineFileError for anything else. Every check
 * ends in Refuse, which puts the reader's origin and the dotted Place path in front of the
 * message. Number takes unsigned JSON numbers directly and hands strings to NumberText, while
 * HexBytes reads byte strings two digits at a time. Object refuses unknown keys, and Required and
 * Array look single fields up.
 */
#include "MachineReader.h"

#include <cstdio>

#include "winmodel_file.h"

namespace winmodel::description {
namespace {

// Value of one hex digit in either case, or -1 for any other character; HexBytes and NumberText
// both rely on the -1.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string Hex(DWORD value)
{
    char text[16];
    // A 32-bit value always prints as ten characters, so it fits in 16 with its terminator: 255
    // gives "0x000000FF".
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(value));
    return text;
}

void Reader::Refuse(const Place& place, const std::string& what) const
{
    // An empty path, as at the top level, drops the middle part and leaves "x.json: what".
    throw MachineFileError(m_origin + ": " + (place.Path().empty() ? "" : place.Path() + ": ") + what);
}

const json& Reader::Object(const json& value, const Place& place,
                           std::initializer_list<const char*> keys) const
{
    if (!value.is_object())
        Refuse(place, "expected an object");
    // The first field not in keys is refused, so the message names one unknown field.
    for (const auto& item : value.items()) {
        bool known = false;
        for (const char* key : keys)
            known = known || item.key() == key;
        if (!known)
            Refuse(place, "unknown field \"" + item.key() + "\"");
    }
    return value;
}

const json& Reader::Array(const json& object, const char* key, const Place& place, bool required) const
{
    // A static empty array lets the absent optional case return a reference, just as the found
    // case does.
    static const json kEmpty = json::array();
    auto it = object.find(key);
    if (it == object.end()) {
        if (required)
            Refuse(place, std::string("missing field \"") + key + "\"");
        return kEmpty;
    }
    if (!it->is_array())
        Refuse(place.Field(key), "expected an array");
    return *it;
}

const json& Reader::Required(const json& object, const char* key, const Place& place) const
{
    auto it = object.find(key);
    if (it == object.end())
        Refuse(place, std::string("missing field \"") + key + "\"");
    return *it;
}

DWORD Reader::Number(const json& value, const Place& place) const
{
    if (value.is_number_unsigned()) {
        // 4294967296 passes as unsigned but is refused here.
        if (value.get<std::uint64_t>() > 0xFFFFFFFFULL)
            Refuse(place, "number out of the 32-bit range");
        return static_cast<DWORD>(value.get<std::uint64_t>());
    }
    // Unsigned values were handled above, so an integer that reaches here is negative.
    if (value.is_number_integer())
        Refuse(place, "number must not be negative");
    if (value.is_number_float())
        Refuse(place, "expected a whole number");
    if (!value.is_string())
        Refuse(place, "expected a number or a \"0x...\" string");
    return NumberText(value.get<std::string>(), place);
}

DWORD Reader::RequiredNumber(const json& object, const char* key, const Place& place) const
{
    // A missing field is reported at the object's place, and a bad value at the field's own place.
    return Number(Required(object, key, place), place.Field(key));
}

DWORD Reader::OptionalNumber(const json& object, const char* key, const Place& place, DWORD fallback) const
{
    auto it = object.find(key);
    return it == object.end() ? fallback : Number(*it, place.Field(key));
}

bool Reader::OptionalFlag(const json& object, const char* key, const Place& place) const
{
    auto it = object.find(key);
    if (it == object.end())
        return false;
    if (!it->is_boolean())
        Refuse(place.Field(key), "expected true or false");
    return it->get<bool>();
}

std::string Reader::RequiredString(const json& object, const char* key, const Place& place) const
{
    const json& value = Required(object, key, place);
    if (!value.is_string())
        Refuse(place.Field(key), "expected a string");
    return value.get<std::string>();
}

std::vector<BYTE> Reader::HexBytes(const std::string& text, const Place& place) const
{
    std::vector<BYTE> bytes;
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n')
            continue; // spacing between bytes, for readable files
        const int digit = HexDigit(c);
        if (digit < 0)
            Refuse(place, std::string("not a hex digit: '") + c + "'");
        if (high < 0) {
            high = digit;
        } else {
            // The first digit of a pair is the high nibble, so "4a" gives 0x4A. Spacing may even
            // fall between a byte's two digits, since only digits are paired.
            bytes.push_back(static_cast<BYTE>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0)
        Refuse(place, "odd number of hex digits");
    return bytes;
}

DWORD Reader::NumberText(const std::string& text, const Place& place) const
{
    // "0x" alone is not taken as hex: it goes down the decimal path and is refused at the 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t first = hex ? 2 : 0;
    if (text.size() == first)
        Refuse(place, "expected a number or a \"0x...\" string");
    std::uint64_t value = 0;
    for (size_t i = first; i < text.size(); ++i) {
        const int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            Refuse(place, "not a number: \"" + text + "\"");
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        // The check runs after each digit, so value stays below 2^36 and the 64-bit sum cannot
        // overflow. "0x100000000" is refused at its last digit.
        if (value > 0xFFFFFFFFULL)
            Refuse(place, "number out of the 32-bit range");
    }
    return static_cast<DWORD>(value);
}

} // namespace winmodel::description
