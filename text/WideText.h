// The project's one 16-bit text type, its formatter and its two comparisons.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <string>

// UTF-16 on every build: WCHAR is wchar_t on Windows and char16_t on the host.
using WString = std::basic_string<WCHAR>;

// printf-style formatting in which %s (and %ls) take a wide string and %hs a
// narrow one; %c, %d, %i, %u, %x, %X, %o, %p and %% as in C, with flags
// (-, 0, +, space, #), width and precision (also *). Same result on every build.
WString FormatV(const WCHAR* format, va_list args);
WString Format(const WCHAR* format, ...);

// The one case folding of names: A-Z become a-z, every other unit stays.
inline WCHAR FoldAscii(WCHAR unit)
{
    return (unit >= 0x41 && unit <= 0x5A) ? static_cast<WCHAR>(unit + 0x20) : unit;
}

// _wcsicmp of the C locale: only A-Z are folded (to a-z); strings are equal
// only at equal length. Returns <0, 0 or >0.
int CompareNoCaseAscii(const WCHAR* left, const WCHAR* right);

// Exact search by 16-bit unit, no folding; zero units are ordinary units.
bool ContainsUnits(const WCHAR* text, size_t textLength, const WCHAR* pattern, size_t patternLength);
bool ContainsUnits(const WString& text, const WString& pattern);

// Length up to the first zero unit, but never more than limit units.
size_t BoundedLength(const WCHAR* text, size_t limit);

// UTF-8 for terminals and files; unpaired surrogates become U+FFFD.
std::string ToUtf8(const WString& text);
WString FromUtf8(const std::string& text);
