// The comparisons of names: ASCII-only folding, or exact 16-bit units.
#pragma once

#include "WString.h"

#include <cstddef>

// The one case folding of names: A-Z become a-z, every other unit stays. For the 16-bit
// units of the project's texts and the bytes of the host's UTF-8 names alike.
template <class Unit> constexpr Unit FoldAscii(Unit unit)
{
    return (unit >= Unit('A') && unit <= Unit('Z')) ? static_cast<Unit>(unit + 0x20) : unit;
}

// Equal under FoldAscii, unit by unit, at equal length.
template <class Unit>
bool EqualNoCaseAscii(const Unit* left, size_t leftLength, const Unit* right, size_t rightLength)
{
    if (leftLength != rightLength)
        return false;
    for (size_t i = 0; i < leftLength; ++i) {
        if (FoldAscii(left[i]) != FoldAscii(right[i]))
            return false;
    }
    return true;
}

template <class Unit>
bool EqualNoCaseAscii(const std::basic_string<Unit>& left, const std::basic_string<Unit>& right)
{
    return EqualNoCaseAscii(left.data(), left.size(), right.data(), right.size());
}

// _wcsicmp of the C locale: only A-Z are folded (to a-z); strings are equal
// only at equal length. Returns <0, 0 or >0.
int CompareNoCaseAscii(const WCHAR* left, const WCHAR* right);

// Exact search by 16-bit unit, no folding; zero units are ordinary units.
bool ContainsUnits(const WCHAR* text, size_t textLength, const WCHAR* pattern, size_t patternLength);
bool ContainsUnits(const WString& text, const WString& pattern);
// The same for a pattern that is a constant text: no string is made of it a search.
bool ContainsUnits(const WString& text, const WCHAR* pattern);

// Length up to the first zero unit, but never more than limit units.
size_t BoundedLength(const WCHAR* text, size_t limit);
