// The project's one 16-bit text type, its formatter, its comparisons and its UTF-8 forms.
// Below the Win32 subset: it needs only the basic types.
#pragma once

#include <windef.h>

#include <cstdarg>
#include <cstddef>
#include <optional>
#include <string>

// UTF-16 on every build: WCHAR is wchar_t on Windows and char16_t on the host.
using WString = std::basic_string<WCHAR>;

// printf-style formatting in which %s (and %ls) take a wide string and %hs a
// narrow one; %c, %d, %i, %u, %x, %X, %o, %p and %% as in C, with flags
// (-, 0, +, space, #), width and precision (also *). Same result on every build.
WString FormatV(const WCHAR* format, va_list args);
WString Format(const WCHAR* format, ...);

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

// Length up to the first zero unit, but never more than limit units.
size_t BoundedLength(const WCHAR* text, size_t limit);

// UTF-8 for terminals, files and the host's values. What has no counterpart (an
// unpaired surrogate; a UTF-8 sequence that is cut, overlong, a surrogate or past U+10FFFF)
// becomes one U+FFFD for each maximal invalid part, as Unicode recommends.
std::string ToUtf8(const WString& text);
WString FromUtf8(const std::string& text);
// The same, but such text gives no result: a name with no exact counterpart names nothing.
std::optional<std::string> ToUtf8Strict(const WString& text);
std::optional<WString> FromUtf8Strict(const std::string& text);

// The host's names and paths: bytes, mostly UTF-8 but not always. Each byte that is not
// part of valid UTF-8 becomes its own unit U+DC80..U+DCFF (a lone surrogate, which valid
// UTF-8 never gives) and turns back into the same byte, so any name survives the trip.
WString FromUtf8Escaped(const std::string& bytes);
// No result for a text that names no bytes exactly: a lone surrogate outside those
// escapes, or escapes whose bytes would read back as other text (U+DCC3 U+DCA9 is "é").
std::optional<std::string> ToUtf8Escaped(const WString& text);
