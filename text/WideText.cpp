#include "WideText.h"

#include <cstdint>

namespace {

struct Field {
    bool leftAlign = false;
    bool zeroPad = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    int width = 0;
    int precision = -1; // -1: none given
};

enum class Length { Default, Short, Char, Long, LongLong, Size };

void Pad(WString& out, size_t count, WCHAR unit)
{
    out.append(count, unit);
}

// Writes body with the field's width: spaces before (or after, with '-').
void PutField(WString& out, const Field& field, const WString& body)
{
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
    do {
        digits.insert(digits.begin(), static_cast<WCHAR>(set[value % base]));
        value /= base;
    } while (value != 0);
    return digits;
}

void PutInteger(WString& out, const Field& field, std::uint64_t magnitude, bool negative, unsigned base,
                bool upper, bool isSigned)
{
    WString digits = Digits(magnitude, base, upper);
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
    if (field.alternate && magnitude != 0) {
        if (base == 16)
            prefix += upper ? TEXT("0X") : TEXT("0x");
        else if (base == 8 && (digits.empty() || digits[0] != TEXT('0')))
            prefix += TEXT("0");
    }
    if (field.zeroPad && !field.leftAlign && field.precision < 0) {
        const size_t used = prefix.size() + digits.size();
        if (static_cast<size_t>(field.width) > used)
            digits.insert(0, static_cast<size_t>(field.width) - used, TEXT('0'));
    }
    PutField(out, field, prefix + digits);
}

WString Truncated(const WString& text, const Field& field)
{
    if (field.precision >= 0 && text.size() > static_cast<size_t>(field.precision))
        return text.substr(0, static_cast<size_t>(field.precision));
    return text;
}

std::uint64_t UnsignedArg(va_list& args, Length length)
{
    switch (length) {
    case Length::LongLong:
        return va_arg(args, unsigned long long);
    case Length::Size:
        return va_arg(args, size_t);
    case Length::Short:
        return static_cast<unsigned short>(va_arg(args, unsigned int));
    case Length::Char:
        return static_cast<unsigned char>(va_arg(args, unsigned int));
    default:
        // 'l' is 32 bits, as long is on Windows: the arguments are Win32 types.
        return va_arg(args, unsigned int);
    }
}

std::int64_t SignedArg(va_list& args, Length length)
{
    switch (length) {
    case Length::LongLong:
        return va_arg(args, long long);
    case Length::Size:
        return static_cast<std::int64_t>(va_arg(args, size_t));
    case Length::Short:
        return static_cast<short>(va_arg(args, int));
    case Length::Char:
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
    for (; *text != 0; ++text)
        wide += static_cast<WCHAR>(static_cast<unsigned char>(*text));
    return wide;
}

WString WideArg(const WCHAR* text)
{
    return text == nullptr ? TEXT("(null)") : WString(text);
}

} // namespace

WString FormatV(const WCHAR* format, va_list argsIn)
{
    WString out;
    if (format == nullptr)
        return out;
    va_list args;
    va_copy(args, argsIn);
    for (const WCHAR* p = format; *p != 0; ++p) {
        if (*p != TEXT('%')) {
            out += *p;
            continue;
        }
        const WCHAR* start = p++;
        Field field;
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
                break;
        }
        if (*p == TEXT('*')) {
            field.width = va_arg(args, int);
            if (field.width < 0) {
                field.leftAlign = true;
                field.width = -field.width;
            }
            ++p;
        } else {
            for (; *p >= TEXT('0') && *p <= TEXT('9'); ++p)
                field.width = field.width * 10 + (*p - TEXT('0'));
        }
        if (*p == TEXT('.')) {
            ++p;
            field.precision = 0;
            if (*p == TEXT('*')) {
                field.precision = va_arg(args, int);
                if (field.precision < 0)
                    field.precision = -1;
                ++p;
            } else {
                for (; *p >= TEXT('0') && *p <= TEXT('9'); ++p)
                    field.precision = field.precision * 10 + (*p - TEXT('0'));
            }
        }
        Length length = Length::Default;
        bool narrow = false;
        bool wide = false;
        if (*p == TEXT('h')) {
            ++p;
            narrow = true;
            length = Length::Short;
            if (*p == TEXT('h')) {
                ++p;
                length = Length::Char;
            }
        } else if (*p == TEXT('l')) {
            ++p;
            wide = true;
            length = Length::Long;
            if (*p == TEXT('l')) {
                ++p;
                length = Length::LongLong;
            }
        } else if (*p == TEXT('w')) {
            ++p;
            wide = true;
        } else if (*p == TEXT('z') || *p == TEXT('j') || *p == TEXT('t')) {
            ++p;
            length = *(p - 1) == TEXT('j') ? Length::LongLong : Length::Size;
        } else if (p[0] == TEXT('I') && p[1] == TEXT('6') && p[2] == TEXT('4')) {
            p += 3;
            length = Length::LongLong;
        } else if (p[0] == TEXT('I') && p[1] == TEXT('3') && p[2] == TEXT('2')) {
            p += 3;
        } else if (*p == TEXT('I')) {
            ++p;
            length = Length::Size;
        }

        switch (*p) {
        case TEXT('%'):
            out += TEXT('%');
            break;
        case TEXT('s'):
            PutField(
                out, field,
                Truncated(narrow ? NarrowArg(va_arg(args, const char*)) : WideArg(va_arg(args, const WCHAR*)),
                          field));
            break;
        case TEXT('S'):
            PutField(
                out, field,
                Truncated(wide ? WideArg(va_arg(args, const WCHAR*)) : NarrowArg(va_arg(args, const char*)),
                          field));
            break;
        case TEXT('c'):
        case TEXT('C'): {
            const unsigned int unit = va_arg(args, unsigned int);
            const bool narrowChar = narrow || (*p == TEXT('C') && !wide);
            PutField(out, field,
                     WString(1, static_cast<WCHAR>(narrowChar ? (unit & 0xFF) : (unit & 0xFFFF))));
            break;
        }
        case TEXT('d'):
        case TEXT('i'): {
            const std::int64_t value = SignedArg(args, length);
            const std::uint64_t magnitude =
                value < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value)
                          : static_cast<std::uint64_t>(value);
            PutInteger(out, field, magnitude, value < 0, 10, false, true);
            break;
        }
        case TEXT('u'):
            PutInteger(out, field, UnsignedArg(args, length), false, 10, false, false);
            break;
        case TEXT('x'):
        case TEXT('X'):
            PutInteger(out, field, UnsignedArg(args, length), false, 16, *p == TEXT('X'), false);
            break;
        case TEXT('o'):
            PutInteger(out, field, UnsignedArg(args, length), false, 8, false, false);
            break;
        case TEXT('p'): {
            Field pointer = field;
            pointer.zeroPad = true;
            pointer.precision = -1;
            pointer.width = static_cast<int>(2 * sizeof(void*));
            PutInteger(out, pointer, reinterpret_cast<std::uintptr_t>(va_arg(args, void*)), false, 16, true,
                       false);
            break;
        }
        default:
            // Unknown or unsupported (%n among them): kept as written, no argument taken.
            out.append(start, p + (*p != 0 ? 1 : 0));
            break;
        }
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

int CompareNoCaseAscii(const WCHAR* left, const WCHAR* right)
{
    for (;; ++left, ++right) {
        const unsigned a = static_cast<std::uint16_t>(FoldAscii(*left));
        const unsigned b = static_cast<std::uint16_t>(FoldAscii(*right));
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

size_t BoundedLength(const WCHAR* text, size_t limit)
{
    size_t length = 0;
    while (length < limit && text[length] != 0)
        ++length;
    return length;
}

std::string ToUtf8(const WString& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = static_cast<std::uint16_t>(text[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
            const std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

WString FromUtf8(const std::string& text)
{
    WString out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = lead;
        size_t extra = 0;
        std::uint32_t minimum = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            cp = lead & 0x1F, extra = 1, minimum = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            cp = lead & 0x0F, extra = 2, minimum = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            cp = lead & 0x07, extra = 3, minimum = 0x10000;
        else if (lead >= 0x80)
            cp = 0xFFFD; // a stray continuation byte or a lead that is never valid

        size_t used = 1;
        while (used <= extra && i + used < text.size() &&
               (static_cast<unsigned char>(text[i + used]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + used]) & 0x3F);
            ++used;
        }
        // A cut sequence is replaced once, as a whole.
        if (used != extra + 1 || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        i += used;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<WCHAR>(0xD800 + (cp >> 10));
            out += static_cast<WCHAR>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<WCHAR>(cp);
        }
    }
    return out;
}
