/*
 * Parses what stands between a % and its conversion character into a Conversion, always in the
 * order flags, width, precision, length. Each step returns where it stopped, so ParseConversion
 * simply chains them. A '*' width or precision takes an int from the caller's va_list, which is
 * why the list is passed by reference and ends up advanced.
 */
#include "Conversion.h"

namespace {

// Flags may repeat and come in any order; the loop stops at the first other character, which may
// be the terminating null.
const WCHAR* ParseFlags(const WCHAR* p, FormatField& field)
{
    for (;; ++p) {
        if (*p == TEXT('-'))
            field.leftAlign = true;
        else if (*p == TEXT('0'))
            field.zeroPad = true;
        else if (*p == TEXT('+'))
            field.plus = true;
        else if (*p == TEXT(' '))
            field.space = true;
        else if (*p == TEXT('#'))
            field.alternate = true;
        else
            return p;
    }
}

// Adds onto number instead of resetting it, so the caller must start it at zero: "123" gives 123.
const WCHAR* ParseNumber(const WCHAR* p, int& number)
{
    for (; *p >= TEXT('0') && *p <= TEXT('9'); ++p)
        number = number * 10 + (*p - TEXT('0'));
    return p;
}

// A '*' width takes an int argument; a negative one means '-' and its magnitude.
const WCHAR* ParseWidth(const WCHAR* p, FormatField& field, va_list& args)
{
    if (*p != TEXT('*'))
        return ParseNumber(p, field.width);
    field.width = va_arg(args, int);
    if (field.width < 0) {
        field.leftAlign = true;
        field.width = -field.width;
    }
    return p + 1;
}

// A '*' precision takes an int argument; a negative one counts as none given.
const WCHAR* ParsePrecision(const WCHAR* p, FormatField& field, va_list& args)
{
    if (*p != TEXT('.'))
        return p;
    ++p;
    // A '.' with no digits, as in "%.d", means a precision of zero.
    field.precision = 0;
    if (*p != TEXT('*'))
        return ParseNumber(p, field.precision);
    field.precision = va_arg(args, int);
    if (field.precision < 0)
        field.precision = -1;
    return p + 1;
}

// C's length modifiers and Microsoft's (w, I, I32, I64).
const WCHAR* ParseLength(const WCHAR* p, Conversion& form)
{
    if (*p == TEXT('h')) {
        form.narrow = true;
        // "hh" means char and "h" short; both also mark %s and %c as narrow.
        form.length = p[1] == TEXT('h') ? ArgLength::Char : ArgLength::Short;
        return p + (p[1] == TEXT('h') ? 2 : 1);
    }
    if (*p == TEXT('l')) {
        form.wide = true;
        form.length = p[1] == TEXT('l') ? ArgLength::LongLong : ArgLength::Long;
        return p + (p[1] == TEXT('l') ? 2 : 1);
    }
    if (*p == TEXT('w')) {
        form.wide = true;
        return p + 1;
    }
    if (*p == TEXT('z') || *p == TEXT('j') || *p == TEXT('t')) {
        form.length = *p == TEXT('j') ? ArgLength::LongLong : ArgLength::Size;
        return p + 1;
    }
    // I64 and I32 are tested before a bare I, so their digits are not left behind to be read as
    // the conversion. I32 leaves the length at Default, which is 32 bits already.
    if (p[0] == TEXT('I') && p[1] == TEXT('6') && p[2] == TEXT('4')) {
        form.length = ArgLength::LongLong;
        return p + 3;
    }
    if (p[0] == TEXT('I') && p[1] == TEXT('3') && p[2] == TEXT('2'))
        return p + 3;
    if (*p == TEXT('I')) {
        form.length = ArgLength::Size;
        return p + 1;
    }
    return p;
}

} // namespace

const WCHAR* ParseConversion(const WCHAR* p, Conversion& form, va_list& args)
{
    p = ParseFlags(p, form.field);
    p = ParseWidth(p, form.field, args);
    p = ParsePrecision(p, form.field, args);
    return ParseLength(p, form);
}
