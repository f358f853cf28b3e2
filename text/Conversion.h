// Reading one conversion of a format: %[flags][width][.precision][length]conversion.
#pragma once

#include "WString.h"

#include <cstdarg>

struct FormatField {
    bool leftAlign = false;
    bool zeroPad = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    int width = 0;
    int precision = -1; // -1: none given
};

enum class ArgLength { Default, Short, Char, Long, LongLong, Size };

// One conversion as written, after its %.
struct Conversion {
    FormatField field;
    ArgLength length = ArgLength::Default;
    bool narrow = false; // 'h': %s and %c take narrow text
    bool wide = false;   // 'l' or 'w': %S and %C take wide text
};

// Reads the conversion after a '%' at p, taking the arguments of a '*' width or
// precision; returns where the conversion character stands.
const WCHAR* ParseConversion(const WCHAR* p, Conversion& form, va_list& args);
