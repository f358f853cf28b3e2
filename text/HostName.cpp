#include "HostName.h"

#include "CodePoints.h"

#include <cstdint>

namespace {

constexpr char32_t kEscapeBase = 0xDC00;
constexpr char32_t kEscapedBackslash = kEscapeBase + '\\';

bool IsEscape(char32_t code)
{
    return (code >= kEscapeBase + 0x80 && code <= kEscapeBase + 0xFF) || code == kEscapedBackslash;
}

// A byte that starts no valid sequence stands for itself; the next byte is tried afresh.
std::optional<char32_t> DecodeUtf8Escaped(const std::string& text, size_t& i)
{
    size_t next = i;
    if (const std::optional<char32_t> code = DecodeUtf8(text, next)) {
        i = next;
        return code;
    }
    return kEscapeBase + static_cast<unsigned char>(text[i++]);
}

std::optional<char32_t> DecodeUtf16Escaped(const WString& text, size_t& i)
{
    const size_t at = i;
    if (const std::optional<char32_t> code = DecodeUtf16(text, i))
        return code;
    const char32_t unit = static_cast<std::uint16_t>(text[at]);
    return IsEscape(unit) ? std::optional<char32_t>(unit) : std::nullopt;
}

void AppendUtf8Escaped(std::string& out, char32_t code)
{
    if (IsEscape(code))
        out += static_cast<char>(code - kEscapeBase);
    else
        AppendUtf8(out, code);
}

} // namespace

WString FromUtf8Escaped(const std::string& bytes)
{
    return *ConvertCodePoints<WString>(bytes, std::nullopt, DecodeUtf8Escaped, AppendUtf16);
}

WString FromHostName(const std::string& name)
{
    WString text = FromUtf8Escaped(name);
    for (WCHAR& unit : text) {
        if (unit == '\\')
            unit = static_cast<WCHAR>(kEscapedBackslash);
    }
    return text;
}

std::optional<std::string> ToUtf8Escaped(const WString& text)
{
    // ASCII text holds no escape, so it names its bytes exactly: no check needed.
    if (IsAscii(text))
        return std::string(text.begin(), text.end());
    std::optional<std::string> bytes =
        ConvertCodePoints<std::string>(text, std::nullopt, DecodeUtf16Escaped, AppendUtf8Escaped);
    // Only the text that these bytes read back as names them; an escaped backslash reads back as
    // either form, being ASCII.
    WString expected = text;
    for (WCHAR& unit : expected) {
        if (static_cast<char32_t>(static_cast<std::uint16_t>(unit)) == kEscapedBackslash)
            unit = '\\';
    }
    if (bytes && FromUtf8Escaped(*bytes) != expected)
        return std::nullopt;
    return bytes;
}
