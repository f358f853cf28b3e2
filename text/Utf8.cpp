/*
 * Converts between UTF-16 texts and UTF-8 through one shared loop. The plain forms turn each
 * invalid part into U+FFFD, and the strict forms give no result at the first invalid part.
 */
#include "Utf8.h"

#include "CodePoints.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

} // namespace

std::string ToUtf8(const WString& text)
{
    return *ConvertCodePoints<std::string>(text, kReplacement, DecodeUtf16, AppendUtf8);
}

WString FromUtf8(const std::string& text)
{
    return *ConvertCodePoints<WString>(text, kReplacement, DecodeUtf8, AppendUtf16);
}

std::optional<std::string> ToUtf8Strict(const WString& text)
{
    return ConvertCodePoints<std::string>(text, std::nullopt, DecodeUtf16, AppendUtf8);
}

std::optional<WString> FromUtf8Strict(const std::string& text)
{
    return ConvertCodePoints<WString>(text, std::nullopt, DecodeUtf8, AppendUtf16);
}
