/*
 * Decodes one code point at a time from UTF-16 or UTF-8 text and encodes code points back into
 * either form. The decoders advance the caller's index and give no result for an unpaired
 * surrogate or an ill-formed UTF-8 sequence. UTF-8 checking is driven by the lead byte: LeadOf
 * fixes how many continuation bytes follow and the range the first of them must lie in, and every
 * later one must lie in 80 to BF.
 */
#include "CodePoints.h"

#include <cstdint>

namespace {

// What a lead byte starts: the continuation bytes that follow, the bits it carries, and
// the range of the first continuation byte, which rules out overlong forms, surrogates
// and values past U+10FFFF.
struct Utf8Lead {
    size_t continuations;
    char32_t bits;
    unsigned low;
    unsigned high;
};

// Bare continuation bytes 80 to BF and the leads C0, C1 and F5 to FF get no result. E0 needs A0 or
// above next, ED at most 9F, F0 at least 90 and F4 at most 8F.
std::optional<Utf8Lead> LeadOf(unsigned char lead)
{
    if (lead < 0x80)
        return Utf8Lead{0, lead, 0x80, 0xBF};
    if (lead >= 0xC2 && lead <= 0xDF)
        return Utf8Lead{1, lead & 0x1Fu, 0x80, 0xBF};
    if (lead >= 0xE0 && lead <= 0xEF)
        return Utf8Lead{2, lead & 0x0Fu, lead == 0xE0 ? 0xA0u : 0x80u, lead == 0xED ? 0x9Fu : 0xBFu};
    if (lead >= 0xF0 && lead <= 0xF4)
        return Utf8Lead{3, lead & 0x07u, lead == 0xF0 ? 0x90u : 0x80u, lead == 0xF4 ? 0x8Fu : 0xBFu};
    return std::nullopt;
}

} // namespace

std::optional<char32_t> DecodeUtf16(const WString& text, size_t& i)
{
    const char32_t unit = static_cast<std::uint16_t>(text[i++]);
    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate of
    // either kind gives no result with i past only that unit, so the next unit is decoded on its
    // own.
    if (unit >= 0xD800 && unit <= 0xDBFF && i < text.size()) {
        const char32_t low = static_cast<std::uint16_t>(text[i]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++i;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return std::nullopt;
    return unit;
}

std::optional<char32_t> DecodeUtf8(const std::string& text, size_t& i)
{
    const std::optional<Utf8Lead> lead = LeadOf(static_cast<unsigned char>(text[i++]));
    if (!lead)
        return std::nullopt;
    char32_t code = lead->bits;
    for (size_t k = 0; k < lead->continuations; ++k) {
        const unsigned low = k == 0 ? lead->low : 0x80;
        const unsigned high = k == 0 ? lead->high : 0xBF;
        // Past the end reads as 0, which lies outside every range, so a cut-off sequence fails
        // without reading beyond the string. i stays on the failing byte: for E2 41 it stops on
        // 41, which the next call decodes.
        const unsigned next = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        if (next < low || next > high)
            return std::nullopt;
        code = (code << 6) | (next & 0x3F);
        ++i;
    }
    return code;
}

void AppendUtf16(WString& out, char32_t code)
{
    if (code < 0x10000) {
        out += static_cast<WCHAR>(code);
    } else {
        code -= 0x10000;
        out += static_cast<WCHAR>(0xD800 + (code >> 10));
        out += static_cast<WCHAR>(0xDC00 + (code & 0x3FF));
    }
}

void AppendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // U+6551 gives 6 | 0xE0, then 0x15 | 0x80 and 0x11 | 0x80: E6 95 91.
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
