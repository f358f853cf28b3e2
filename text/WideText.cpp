/*
 * Implements the formatter and the text conversions together. FormatV walks the format once,
 * parsing flags, width, precision and a length modifier for each directive, then passes the
 * argument to PutField or PutInteger, which build a body and pad it to the width. Every conversion
 * runs through Convert, which calls a decoder for one code point and an appender for its encoding
 * until the input ends. A code point that fails to decode is either replaced or ends the
 * conversion with no result. The escaped forms map each stray UTF-8 byte to U+DC80..U+DCFF and
 * back, and ToUtf8Escaped decodes its own output again to reject text that would not survive the
 * trip.
 */
#include "WideText.h"

#include <cstdint>

namespace {

// One directive's flags, width and precision as parsed. The width is kept non-negative because
// FormatV turns a negative * width into left alignment.
struct Field {
    bool leftAlign = false;
    bool zeroPad = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    int width = 0;
    int precision = -1; // -1: none given
};

// Short and Char read the promoted int and narrow it afterwards; Long reads 32 bits, the same as
// Default.
enum class Length { Default, Short, Char, Long, LongLong, Size };

void Pad(WString& out, size_t count, WCHAR unit)
{
    out.append(count, unit);
}

// Writes body with the field's width: spaces before (or after, with '-').
void PutField(WString& out, const Field& field, const WString& body)
{
    // A width of zero means no padding at all.
    const size_t width = field.width > 0 ? static_cast<size_t>(field.width) : 0;
    const size_t fill = width > body.size() ? width - body.size() : 0;
    if (!field.leftAlign)
        Pad(out, fill, TEXT(' '));
    out += body;
    if (field.leftAlign)
        Pad(out, fill, TEXT(' '));
}

// Builds the digits least significant first by inserting each at the front. The do-while gives "0"
// for zero, and 255 in base 16 gives "ff".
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
        // Precision is a minimum digit count, so 7 with precision 3 becomes "007".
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
    // As in C, the 0x prefix is added only for a non-zero value. The octal leading zero is skipped
    // when precision padding has already put a zero there.
    if (field.alternate && magnitude != 0) {
        if (base == 16)
            prefix += upper ? TEXT("0X") : TEXT("0x");
        else if (base == 8 && (digits.empty() || digits[0] != TEXT('0')))
            prefix += TEXT("0");
    }
    // Zero padding applies only with no precision and no left alignment, and the zeros go between
    // the prefix and the digits. For example, -5 at width 5 gives prefix "-" and digits "5", so 2
    // units are used, 3 zeros are inserted, and the result is "-0005".
    if (field.zeroPad && !field.leftAlign && field.precision < 0) {
        const size_t used = prefix.size() + digits.size();
        if (static_cast<size_t>(field.width) > used)
            digits.insert(0, static_cast<size_t>(field.width) - used, TEXT('0'));
    }
    PutField(out, field, prefix + digits);
}

// Precision caps a string's length in units, so a precision of 0 gives an empty body.
WString Truncated(const WString& text, const Field& field)
{
    if (field.precision >= 0 && text.size() > static_cast<size_t>(field.precision))
        return text.substr(0, static_cast<size_t>(field.precision));
    return text;
}

// Reads each argument as its promoted type, because short and char arrive as int. The value is cut
// back afterwards, so 0x1FFFF printed with %hu gives 65535.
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

// The sign comes from the cast to short or signed char, so 0xFFFF printed with %hd gives -1.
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

// Widens each byte to one unit by its value, with no UTF-8 decoding, so a two-byte é becomes two
// units. A null pointer prints "(null)".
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

// Works on a copy of the list, so the caller's va_list is untouched. Each directive takes its
// arguments in order: the * width, then the * precision, then the value.
WString FormatV(const WCHAR* format, va_list argsIn)
{
    WString out;
    // A null format gives an empty text and reads no argument.
    if (format == nullptr)
        return out;
    va_list args;
    va_copy(args, argsIn);
    for (const WCHAR* p = format; *p != 0; ++p) {
        if (*p != TEXT('%')) {
            out += *p;
            continue;
        }
        // start keeps the position of the '%', so an unknown directive can be copied exactly as
        // written.
        const WCHAR* start = p++;
        Field field;
        // Flags may repeat and may come in any order; parsing stops at the first unit that is not
        // a flag.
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
        // A * takes the width from an int argument. A negative width means left alignment at its
        // absolute value, as in C.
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
        // A '.' with no digits after it sets precision 0, so "%.s" prints nothing of the string.
        if (*p == TEXT('.')) {
            ++p;
            field.precision = 0;
            if (*p == TEXT('*')) {
                field.precision = va_arg(args, int);
                // A negative * precision counts as no precision given.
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
            // j is read as 64 bits; z and t are read as size_t.
            length = *(p - 1) == TEXT('j') ? Length::LongLong : Length::Size;
        } else if (p[0] == TEXT('I') && p[1] == TEXT('6') && p[2] == TEXT('4')) {
            p += 3;
            length = Length::LongLong;
        } else if (p[0] == TEXT('I') && p[1] == TEXT('3') && p[2] == TEXT('2')) {
            // I32 leaves the default 32-bit length in place.
            p += 3;
        } else if (*p == TEXT('I')) {
            ++p;
            length = Length::Size;
        }

        switch (*p) {
        case TEXT('%'):
            out += TEXT('%');
            break;
        // %s takes a wide string unless h was given, whatever the platform's wide printf would do.
        case TEXT('s'):
            PutField(
                out, field,
                Truncated(narrow ? NarrowArg(va_arg(args, const char*)) : WideArg(va_arg(args, const WCHAR*)),
                          field));
            break;
        // %S works the other way round: it takes a narrow string unless l or w was given.
        case TEXT('S'):
            PutField(
                out, field,
                Truncated(wide ? WideArg(va_arg(args, const WCHAR*)) : NarrowArg(va_arg(args, const char*)),
                          field));
            break;
        case TEXT('c'):
        case TEXT('C'): {
            // A character arrives promoted, so it is read as unsigned int and then masked, to 8
            // bits for a narrow character or 16 bits for a wide one.
            const unsigned int unit = va_arg(args, unsigned int);
            const bool narrowChar = narrow || (*p == TEXT('C') && !wide);
            PutField(out, field,
                     WString(1, static_cast<WCHAR>(narrowChar ? (unit & 0xFF) : (unit & 0xFFFF))));
            break;
        }
        case TEXT('d'):
        case TEXT('i'): {
            const std::int64_t value = SignedArg(args, length);
            // Negating in unsigned arithmetic keeps the most negative 64-bit value from
            // overflowing; its magnitude is 2^63.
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
            // %p ignores the given zero flag and precision. It zero-pads to two capital hex digits
            // per pointer byte, which is 16 digits on a 64-bit build.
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
        // A directive cut off by the end of the format leaves p on the terminator. Leaving the
        // loop here keeps the loop's ++p from stepping past the terminator.
        if (*p == 0)
            break;
    }
    // This call pairs with the va_copy above; the caller's list is ended by the caller.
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

// A zero unit ends the loop, so two strings are equal only if they end together; "ab" against "AB"
// gives 0.
int CompareNoCaseAscii(const WCHAR* left, const WCHAR* right)
{
    for (;; ++left, ++right) {
        const unsigned a = static_cast<std::uint16_t>(FoldAscii(*left));
        const unsigned b = static_cast<std::uint16_t>(FoldAscii(*right));
        if (a != b || a == 0)
            return static_cast<int>(a) - static_cast<int>(b);
    }
}

// Tries each start position from 0 to textLength - patternLength. An empty pattern matches at
// position 0, so the result is true.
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

// Never reads text[limit], so a buffer of exactly limit units needs no terminator.
size_t BoundedLength(const WCHAR* text, size_t limit)
{
    size_t length = 0;
    while (length < limit && text[length] != 0)
        ++length;
    return length;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code point at text[i]; advances i past it. No result for an unpaired surrogate.
std::optional<char32_t> DecodeUtf16(const WString& text, size_t& i)
{
    // The cast to uint16 first keeps the value in 0..0xFFFF whatever the signedness of WCHAR.
    const char32_t unit = static_cast<std::uint16_t>(text[i++]);
    // A high surrogate followed by a low one combines into one code point. For example, D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF && i < text.size()) {
        const char32_t low = static_cast<std::uint16_t>(text[i]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++i;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    // Any surrogate left at this point is unpaired. i has already moved past it, so the caller
    // resumes at the next unit.
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return std::nullopt;
    return unit;
}

void AppendUtf8(std::string& out, char32_t code)
{
    // Encodes by size class. For example, U+00E9 gives 0xC0 | (0xE9 >> 6) = C3 and 0x80 | (0xE9 &
    // 0x3F) = A9.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// What a lead byte starts: the continuation bytes that follow, the bits it carries, and
// the range of the first continuation byte, which rules out overlong forms, surrogates
// and values past U+10FFFF.
struct Utf8Lead {
    size_t continuations;
    char32_t bits;
    unsigned low;
    unsigned high;
};

// C0 and C1 could only start overlong two-byte forms, and F5..FF could only start values past
// U+10FFFF, so these get no result. So do the bare continuation bytes 80..BF.
std::optional<Utf8Lead> LeadOf(unsigned char lead)
{
    if (lead < 0x80)
        return Utf8Lead{0, lead, 0x80, 0xBF};
    if (lead >= 0xC2 && lead <= 0xDF)
        return Utf8Lead{1, lead & 0x1Fu, 0x80, 0xBF};
    if (lead >= 0xE0 && lead <= 0xEF)
        return Utf8Lead{2, lead & 0x0Fu, lead == 0xE0 ? 0xA0u : 0x80u, lead == 0xED ? 0x9Fu : 0xBFu};
    if (lead >= 0xF0 && lead <= 0xF4)
        return Utf8Lead{3, lead & 0x07u, lead == 0xF0 ? 0x90u : 0x80u, lead == 0xF4 ? 0x8Fu : 0xBFu};
    return std::nullopt;
}

// One code point at text[i]; advances i past it. An invalid sequence gives no result and
// i moves past its maximal part: the longest start of a valid sequence, or one byte.
std::optional<char32_t> DecodeUtf8(const std::string& text, size_t& i)
{
    const std::optional<Utf8Lead> lead = LeadOf(static_cast<unsigned char>(text[i++]));
    if (!lead)
        return std::nullopt;
    char32_t code = lead->bits;
    for (size_t k = 0; k < lead->continuations; ++k) {
        const unsigned low = k == 0 ? lead->low : 0x80;
        const unsigned high = k == 0 ? lead->high : 0xBF;
        // At the end of the input, next is 0, which no range admits, so a cut sequence fails
        // without reading past the string.
        const unsigned next = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        // On failure i is not advanced, so the part skipped is the lead plus the bytes accepted so
        // far. For example, E2 82 41 consumes E2 82 and resumes at 41.
        if (next < low || next > high)
            return std::nullopt;
        code = (code << 6) | (next & 0x3F);
        ++i;
    }
    return code;
}

void AppendUtf16(WString& out, char32_t code)
{
    // For example, U+1F600 minus 0x10000 is 0xF600, and 0xF600 >> 10 = 0x3D and 0xF600 & 0x3FF =
    // 0x200 give D83D DE00.
    if (code < 0x10000) {
        out += static_cast<WCHAR>(code);
    } else {
        code -= 0x10000;
        out += static_cast<WCHAR>(0xD800 + (code >> 10));
        out += static_cast<WCHAR>(0xDC00 + (code & 0x3FF));
    }
}

// Converts text code point by code point; without a replacement, the first invalid one
// ends the conversion with no result.
template <class Out, class In, class Decode, class Append>
std::optional<Out> Convert(const In& text, std::optional<char32_t> replacement, Decode decode, Append append)
{
    Out out;
    out.reserve(text.size());
    // Every decoder advances i by at least one unit per call, so the loop always ends.
    for (size_t i = 0; i < text.size();) {
        const std::optional<char32_t> code = decode(text, i);
        if (!code && !replacement)
            return std::nullopt;
        append(out, code ? *code : *replacement);
    }
    return out;
}

// An escaped byte b becomes kEscapeBase + b. Only bytes 80..FF are escaped, since an ASCII byte
// always decodes.
constexpr char32_t kEscapeBase = 0xDC00;

bool IsEscape(char32_t code)
{
    return code >= kEscapeBase + 0x80 && code <= kEscapeBase + 0xFF;
}

// A byte that starts no valid sequence stands for itself; the next byte is tried afresh.
std::optional<char32_t> DecodeUtf8Escaped(const std::string& text, size_t& i)
{
    // Decoding works on a copy of i, so that on failure only the first byte is escaped. For
    // example, E2 82 41 gives DCE2 DC82 41.
    size_t next = i;
    if (const std::optional<char32_t> code = DecodeUtf8(text, next)) {
        i = next;
        return code;
    }
    return kEscapeBase + static_cast<unsigned char>(text[i++]);
}

std::optional<char32_t> DecodeUtf16Escaped(const WString& text, size_t& i)
{
    const size_t at = i;
    if (const std::optional<char32_t> code = DecodeUtf16(text, i))
        return code;
    // An unpaired surrogate is accepted only if it is one of the byte escapes. DecodeUtf16 has
    // already moved i past it.
    const char32_t unit = static_cast<std::uint16_t>(text[at]);
    return IsEscape(unit) ? std::optional<char32_t>(unit) : std::nullopt;
}

void AppendUtf8Escaped(std::string& out, char32_t code)
{
    // An escape writes back its single byte, undoing DecodeUtf8Escaped.
    if (IsEscape(code))
        out += static_cast<char>(code - kEscapeBase);
    else
        AppendUtf8(out, code);
}

} // namespace

std::string ToUtf8(const WString& text)
{
    // Dereferencing is valid here because Convert always gives a result when a replacement is
    // passed.
    return *Convert<std::string>(text, kReplacement, DecodeUtf16, AppendUtf8);
}

WString FromUtf8(const std::string& text)
{
    return *Convert<WString>(text, kReplacement, DecodeUtf8, AppendUtf16);
}

std::optional<std::string> ToUtf8Strict(const WString& text)
{
    return Convert<std::string>(text, std::nullopt, DecodeUtf16, AppendUtf8);
}

std::optional<WString> FromUtf8Strict(const std::string& text)
{
    return Convert<WString>(text, std::nullopt, DecodeUtf8, AppendUtf16);
}

WString FromUtf8Escaped(const std::string& bytes)
{
    // DecodeUtf8Escaped always yields a code point, so the result is always present.
    return *Convert<WString>(bytes, std::nullopt, DecodeUtf8Escaped, AppendUtf16);
}

std::optional<std::string> ToUtf8Escaped(const WString& text)
{
    // Escapes whose bytes form valid UTF-8 read back as a different character. For example, DCC3
    // DCA9 writes C3 A9, which reads back as U+00E9, so the comparison below rejects it.
    std::optional<std::string> bytes =
        Convert<std::string>(text, std::nullopt, DecodeUtf16Escaped, AppendUtf8Escaped);
    // Only the text that these bytes read back as names them.
    if (bytes && FromUtf8Escaped(*bytes) != text)
        return std::nullopt;
    return bytes;
}
