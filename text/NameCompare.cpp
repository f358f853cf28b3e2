/*
 * Compares and searches names over raw 16-bit units. The case-insensitive compare folds only A-Z,
 * as the C locale does. The exact search treats zero units as ordinary units. The bounded length
 * stops at a zero unit or at the limit, whichever comes first.
 */
#include "NameCompare.h"

#include <cstdint>
#include <string>

int CompareNoCaseAscii(const WCHAR* left, const WCHAR* right)
{
    for (;; ++left, ++right) {
        const unsigned a = static_cast<std::uint16_t>(FoldAscii(*left));
        const unsigned b = static_cast<std::uint16_t>(FoldAscii(*right));
        // Stopping when a is zero also stops for b, since the two are equal at that point. The
        // unsigned 16-bit values keep the difference within int, so "a" against "ab" gives 0 -
        // 'b', which is below zero.
        if (a != b || a == 0)
            return static_cast<int>(a) - static_cast<int>(b);
    }
}

bool ContainsUnits(const WCHAR* text, size_t textLength, const WCHAR* pattern, size_t patternLength)
{
    if (patternLength > textLength)
        return false;
    for (size_t at = 0; at + patternLength <= textLength; ++at) {
        size_t i = 0;
        while (i < patternLength && text[at + i] == pattern[i])
            ++i;
        if (i == patternLength)
            return true;
    }
    return false;
}

bool ContainsUnits(const WString& text, const WString& pattern)
{
    return ContainsUnits(text.data(), text.size(), pattern.data(), pattern.size());
}

bool ContainsUnits(const WString& text, const WCHAR* pattern)
{
    return ContainsUnits(text.data(), text.size(), pattern, std::char_traits<WCHAR>::length(pattern));
}

size_t BoundedLength(const WCHAR* text, size_t limit)
{
    size_t length = 0;
    while (length < limit && text[length] != 0)
        ++length;
    return length;
}
