#include "HostName.h"

#include "CodePoints.h"

#include <cstdint>

namespace {

constexpr char32_t kEscapeBase = 0xDC00;

bool IsEscape(char32_t code)
{
    return code >= kEscapeBase + 0x80 && code <= kEscapeBase + 0xFF;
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

std::optional<std::string> ToUtf8Escaped(const WString& text)
{
    std::optional<std::string> bytes =
        ConvertCodePoints<std::string>(text, std::nullopt, DecodeUtf16Escaped, AppendUtf8Escaped);
    // Only the text that these bytes read back as names them.
    if (bytes && FromUtf8Escaped(*bytes) != text)
        return std::nullopt;
    return bytes;
}
