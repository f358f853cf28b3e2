/*
 * Builds a wide string from a printf-style format and its arguments without the C library's
 * formatter. FormatV copies ordinary characters; at each % it has ParseConversion read flags,
 * width, precision and length, then PutConversion takes the matching argument and writes it.
 * Integer conversions go through PutInteger, which applies precision, sign, base prefix and zero
 * padding before PutField applies the width. Format is the variadic entry point to FormatV.
 */
#include "Format.h"

#include "Conversion.h"

#include <cstdint>

namespace {

void Pad(WString& out, size_t count, WCHAR unit)
{
    out.append(count, unit);
}

// Writes body with the field's width: spaces before (or after, with '-').
void PutField(WString& out, const FormatField& field, const WString& body)
{
    // A body longer than the width is never cut: "%3s" of "abcd" gives abcd.
    const size_t width = field.width > 0 ? static_cast<size_t>(field.width) : 0;
    const size_t fill = width > body.size() ? width - body.size() : 0;
    if (!field.leftAlign)
        Pad(out, fill, TEXT(' '));
    out += body;
    if (field.leftAlign)
        Pad(out, fill, TEXT(' '));
}

WString Digits(std::uint64_t value, unsigned base, bool upper)
{
    static const char lower[] = "0123456789abcdef";
    static const char capital[] = "0123456789ABCDEF";
    const char* set = upper ? capital : lower;
    WString digits;
    // Each remainder is inserted at the front, most significant digit last; do-while makes zero
    // print as "0". 255 in base 16 gives "ff".
    do {
        digits.insert(digits.begin(), static_cast<WCHAR>(set[value % base]));
        value /= base;
    } while (value != 0);
    return digits;
}

void PutInteger(WString& out, const FormatField& field, std::uint64_t magnitude, bool negative, unsigned base,
                bool upper, bool isSigned)
{
    WString digits = Digits(magnitude, base, upper);
    // Precision sets the fewest digits: "%.3d" of 7 gives 007.
    if (field.precision >= 0) {
        // An explicit precision of zero prints no digit for zero.
        if (field.precision == 0 && magnitude == 0)
            digits.clear();
        if (digits.size() < static_cast<size_t>(field.precision))
            digits.insert(0, static_cast<size_t>(field.precision) - digits.size(), TEXT('0'));
    }
    WString prefix;
    if (negative)
        prefix = TEXT("-");
    else if (isSigned && field.plus)
        prefix = TEXT("+");
    else if (isSigned && field.space)
        prefix = TEXT(" ");
    // There is no 0x for zero. Octal gets a leading 0 only when the digits do not already start
    // with one: "%#o" of 8 gives 010, but "%#.3o" of 8 stays 010.
    if (field.alternate && magnitude != 0) {
        if (base == 16)
            prefix += upper ? TEXT("0X") : TEXT("0x");
        else if (base == 8 && (digits.empty() || digits[0] != TEXT('0')))
            prefix += TEXT("0");
    }
    // Zeros go between the prefix and the digits, and only with no precision and no '-': "%+05d"
    // of 42 has prefix "+" and 3 units used, so it gives +0042.
    if (field.zeroPad && !field.leftAlign && field.precision < 0) {
        const size_t used = prefix.size() + digits.size();
        if (static_cast<size_t>(field.width) > used)
            digits.insert(0, static_cast<size_t>(field.width) - used, TEXT('0'));
    }
    PutField(out, field, prefix + digits);
}

WString Truncated(const WString& text, const FormatField& field)
{
    // The precision caps the length in UTF-16 units: "%.2s" of "abc" gives ab.
    if (field.precision >= 0 && text.size() > static_cast<size_t>(field.precision))
        return text.substr(0, static_cast<size_t>(field.precision));
    return text;
}

std::uint64_t UnsignedArg(va_list& args, ArgLength length)
{
    switch (length) {
    case ArgLength::LongLong:
        return va_arg(args, unsigned long long);
    case ArgLength::Size:
        return va_arg(args, size_t);
    case ArgLength::Short:
        // Through "..." a short or char arrives promoted to int, so it is read as unsigned int and
        // then narrowed: "%hx" of 0x12345 gives 2345.
        return static_cast<unsigned short>(va_arg(args, unsigned int));
    case ArgLength::Char:
        return static_cast<unsigned char>(va_arg(args, unsigned int));
    default:
        // 'l' is 32 bits, as long is on Windows: the arguments are Win32 types.
        return va_arg(args, unsigned int);
    }
}

std::int64_t SignedArg(va_list& args, ArgLength length)
{
    switch (length) {
    case ArgLength::LongLong:
        return va_arg(args, long long);
    case ArgLength::Size:
        // The size_t bits are read as signed, so a huge size prints as a negative number.
        return static_cast<std::int64_t>(va_arg(args, size_t));
    case ArgLength::Short:
        return static_cast<short>(va_arg(args, int));
    case ArgLength::Char:
        return static_cast<signed char>(va_arg(args, int));
    default:
        return va_arg(args, int);
    }
}

WString NarrowArg(const char* text)
{
    if (text == nullptr)
        return TEXT("(null)");
    WString wide;
    // Each byte becomes the unit of the same value, with no multibyte decoding.
    for (; *text != 0; ++text)
        wide += static_cast<WCHAR>(static_cast<unsigned char>(*text));
    return wide;
}

WString WideArg(const WCHAR* text)
{
    return text == nullptr ? TEXT("(null)") : WString(text);
}

void PutText(WString& out, const FormatField& field, const WString& text)
{
    PutField(out, field, Truncated(text, field));
}

void PutSigned(WString& out, const Conversion& form, va_list& args)
{
    const std::int64_t value = SignedArg(args, form.length);
    // The magnitude is taken in unsigned arithmetic, so the most negative int64 works: 0 -
    // 0x8000000000000000 is 0x8000000000000000, a value no positive int64 can hold.
    const std::uint64_t magnitude = value < 0
                                        ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    PutInteger(out, form.field, magnitude, value < 0, 10, false, true);
}

void PutPointer(WString& out, const FormatField& field, va_list& args)
{
    // Upper-case hex, zero-padded to two digits per byte of a pointer whatever width or precision
    // was written; with '-' the padding becomes trailing spaces, because PutInteger zero-pads only
    // fields that are not left-aligned.
    FormatField pointer = field;
    pointer.zeroPad = true;
    pointer.precision = -1;
    pointer.width = static_cast<int>(2 * sizeof(void*));
    PutInteger(out, pointer, reinterpret_cast<std::uintptr_t>(va_arg(args, void*)), false, 16, true, false);
}

// Writes one conversion, taking its argument. False for a conversion it does not know.
bool PutConversion(WString& out, WCHAR conversion, const Conversion& form, va_list& args)
{
    const FormatField& field = form.field;
    switch (conversion) {
    case TEXT('%'):
        out += TEXT('%');
        return true;
    // For %s the text is wide unless 'h' is given; for %S it is narrow unless 'l' or 'w' is given.
    case TEXT('s'):
        PutText(out, field,
                form.narrow ? NarrowArg(va_arg(args, const char*)) : WideArg(va_arg(args, const WCHAR*)));
        return true;
    case TEXT('S'):
        PutText(out, field,
                form.wide ? WideArg(va_arg(args, const WCHAR*)) : NarrowArg(va_arg(args, const char*)));
        return true;
    case TEXT('c'):
    case TEXT('C'): {
        const unsigned int unit = va_arg(args, unsigned int);
        // Narrow characters keep the low byte of the argument, wide ones the low 16 bits.
        const bool narrowChar = form.narrow || (conversion == TEXT('C') && !form.wide);
        PutField(out, field, WString(1, static_cast<WCHAR>(narrowChar ? (unit & 0xFF) : (unit & 0xFFFF))));
        return true;
    }
    case TEXT('d'):
    case TEXT('i'):
        PutSigned(out, form, args);
        return true;
    case TEXT('u'):
        PutInteger(out, field, UnsignedArg(args, form.length), false, 10, false, false);
        return true;
    case TEXT('x'):
    case TEXT('X'):
        PutInteger(out, field, UnsignedArg(args, form.length), false, 16, conversion == TEXT('X'), false);
        return true;
    case TEXT('o'):
        PutInteger(out, field, UnsignedArg(args, form.length), false, 8, false, false);
        return true;
    case TEXT('p'):
        PutPointer(out, field, args);
        return true;
    default:
        return false;
    }
}

} // namespace

WString FormatV(const WCHAR* format, va_list argsIn)
{
    WString out;
    if (format == nullptr)
        return out;
    va_list args;
    // The copy lets the '*' arguments and conversions advance a list of their own, leaving the
    // caller's list unconsumed.
    va_copy(args, argsIn);
    for (const WCHAR* p = format; *p != 0; ++p) {
        if (*p != TEXT('%')) {
            out += *p;
            continue;
        }
        const WCHAR* start = p;
        Conversion form;
        p = ParseConversion(p + 1, form, args);
        // Unknown or unsupported (%n among them): kept as written, no argument taken.
        if (!PutConversion(out, *p, form, args))
            out.append(start, p + (*p != 0 ? 1 : 0));
        // Stops here because the loop's ++p would otherwise step past the terminating null.
        if (*p == 0)
            break;
    }
    va_end(args);
    return out;
}

WString Format(const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    WString text = FormatV(format, args);
    va_end(args);
    return text;
}
