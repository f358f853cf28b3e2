/*
 * Converts text between UTF-16 and UTF-8 by way of code points: each input is decoded to a
 * char32_t, and AppendUtf8 or AppendUtf16 writes it out in the other form. Utf16ToUtf8 joins
 * surrogate pairs itself and fails on an unpaired surrogate. On the UTF-8 side, DecodeUtf8 reads
 * each sequence; a failed one ends Utf8ToUtf16Strict, while Utf8ToUtf16 puts U+FFFD in its place.
 * The functions share no state.
 */
#include "HostText.h"

namespace winmodel::detail {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Callers pass at most 0x10FFFF. Example: U+00E9 is below 0x800, so it takes two bytes: 0xC0|0x03
// = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Example: U+1F600 less 0x10000 is 0xF600, which gives 0xD800|0x3D = 0xD83D and then 0xDC00|0x200
// = 0xDE00.
void AppendUtf16(std::u16string& out, char32_t code)
{
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
    } else {
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (code >> 10));
        out += static_cast<char16_t>(0xDC00 | (code & 0x3FF));
    }
}

// Decodes one UTF-8 sequence at text[i]; advances i. No result for an invalid sequence
// (overlong forms, surrogates and values past U+10FFFF included); i then moves one byte.
std::optional<char32_t> DecodeUtf8(const std::string& text, size_t& i)
{
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t count;
    char32_t code;
    char32_t minimum;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        count = 1, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 2, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 3, code = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return std::nullopt;
    }
    // A sequence cut short by the end of the text fails here, before any continuation byte past
    // the end is read.
    if (text.size() - i <= count) {
        ++i;
        return std::nullopt;
    }
    for (size_t k = 1; k <= count; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return std::nullopt;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: 0xC0 0x80 decodes to 0, which is below 0x80.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++i;
        return std::nullopt;
    }
    i += count + 1;
    return code;
}

} // namespace

std::optional<std::string> Utf16ToUtf8(const WCHAR* text)
{
    std::string out;
    for (size_t i = 0; text[i] != 0; ++i) {
        char32_t code = text[i];
        // The next unit is read only after a high surrogate; a terminator there fails the range
        // test, so nothing is read past the end.
        if (code >= 0xD800 && code <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            return std::nullopt;
        }
        AppendUtf8(out, code);
    }
    return out;
}

std::optional<std::u16string> Utf8ToUtf16Strict(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const std::optional<char32_t> code = DecodeUtf8(text, i);
        if (!code)
            return std::nullopt;
        AppendUtf16(out, *code);
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();)
        AppendUtf16(out, DecodeUtf8(text, i).value_or(kReplacement));
    return out;
}

} // namespace winmodel::detail
