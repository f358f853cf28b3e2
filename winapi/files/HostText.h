// Conversions between the layer's UTF-16 texts and the host's UTF-8 names and values.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace winmodel::detail {

// Strict: an unpaired surrogate has no UTF-8 form and gives no result.
std::optional<std::string> Utf16ToUtf8(const WCHAR* text);
// Strict: a name that is not valid UTF-8 has no UTF-16 form and gives no result.
std::optional<std::u16string> Utf8ToUtf16Strict(const std::string& text);
// Lenient, for values: each invalid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);

// Windows compares file, variable and version-key names without regard to case; the layer
// folds the ASCII letters only, as the names it meets are ASCII.
inline char16_t FoldAscii(char16_t unit)
{
    return (unit >= u'A' && unit <= u'Z') ? unit + 0x20 : unit;
}
inline char FoldAscii(char unit)
{
    return (unit >= 'A' && unit <= 'Z') ? static_cast<char>(unit + 0x20) : unit;
}

template <class Char>
bool EqualNoCaseAscii(const Char* left, size_t leftLength, const Char* right, size_t rightLength)
{
    if (leftLength != rightLength)
        return false;
    for (size_t i = 0; i < leftLength; ++i) {
        if (FoldAscii(left[i]) != FoldAscii(right[i]))
            return false;
    }
    return true;
}

inline bool EqualNoCaseAscii(const std::string& left, const std::string& right)
{
    return EqualNoCaseAscii(left.data(), left.size(), right.data(), right.size());
}

} // namespace winmodel::detail
