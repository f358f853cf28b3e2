// Code points in and out of UTF-16 and UTF-8: the steps the conversions share.
#pragma once

#include "WString.h"

#include <cstdint>
#include <optional>

// One code point at text[i]; advances i past it. No result for an unpaired surrogate.
std::optional<char32_t> DecodeUtf16(const WString& text, size_t& i);
// One code point at text[i]; advances i past it. An invalid sequence gives no result and
// i moves past its maximal part: the longest start of a valid sequence, or one byte.
std::optional<char32_t> DecodeUtf8(const std::string& text, size_t& i);
void AppendUtf16(WString& out, char32_t code);
void AppendUtf8(std::string& out, char32_t code);

// Converts text code point by code point; without a replacement, the first invalid one
// ends the conversion with no result.
template <class Out, class In, class Decode, class Append>
std::optional<Out> ConvertCodePoints(const In& text, std::optional<char32_t> replacement, Decode decode,
                                     Append append)
{
    Out out;
    out.reserve(text.size());
    // ASCII reads and writes as itself in every form here: copied until the first unit that
    // is not.
    size_t i = 0;
    for (; i < text.size() && static_cast<std::uint32_t>(text[i]) < 0x80; ++i)
        out.push_back(static_cast<typename Out::value_type>(text[i]));
    while (i < text.size()) {
        const std::optional<char32_t> code = decode(text, i);
        if (!code && !replacement)
            return std::nullopt;
        append(out, code ? *code : *replacement);
    }
    return out;
}
