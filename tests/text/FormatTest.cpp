/*
 * Checks Format, a printf-style formatter that builds wide strings, against a table of cases. Each
 * row pairs a label, the expected text and Format's actual output. Every output is computed while
 * the table is built, then each row is compared with its label attached.
 */
#include <gtest/gtest.h>

#include "Format.h"

namespace {

// One table row: what names the case in a failure message, and actual already holds Format's
// output when the row is made.
struct FormatCase {
    const char* what;
    WString expected;
    WString actual;
};

TEST(FormatTest, ConversionsMatchTheWidePrintfRules)
{
    // A high and a low surrogate followed by the terminator; the case expects both units copied
    // unchanged, neither replaced nor joined.
    const WCHAR surrogates[] = {0xD83D, 0xDE00, 0};
    // In these cases %s, %ls and %wS take wide strings, while %hs, %S and %hS take narrow ones.
    // Length modifiers cut the argument: %hd of 0xFFFF gives -1, %hhu of 0x1FF gives 255, and %hc
    // of 0x4E41 keeps the low byte 0x41, 'A'. A negative star width becomes left alignment and a
    // negative star precision becomes none. Unknown conversions, %n and a trailing percent are
    // copied as written.
    const FormatCase cases[] = {
        {"%s takes a wide string", TEXT("扫描文件 C:\\x.sys"),
         Format(TEXT("扫描文件 %s"), TEXT("C:\\x.sys"))},
        {"%ls is wide too", TEXT("ab"), Format(TEXT("%ls"), TEXT("ab"))},
        {"%hs is narrow", TEXT("ab"), Format(TEXT("%hs"), "ab")},
        {"%S is narrow", TEXT("ab"), Format(TEXT("%S"), "ab")},
        {"surrogates pass through", WString(surrogates), Format(TEXT("%s"), surrogates)},
        {"null string", TEXT("(null)"), Format(TEXT("%s"), static_cast<const WCHAR*>(nullptr))},
        {"version key", TEXT("\\StringFileInfo\\080404b0\\LegalCopyright"),
         Format(TEXT("\\StringFileInfo\\%04x%04x\\%s"), 0x0804, 0x04B0, TEXT("LegalCopyright"))},
        {"%04X upper", TEXT("00AB"), Format(TEXT("%04X"), 0xAB)},
        {"%x of a full word", TEXT("ffffffff"), Format(TEXT("%x"), 0xFFFFFFFFu)},
        {"%d negative", TEXT("-42"), Format(TEXT("%d"), -42)},
        {"%d minimum", TEXT("-2147483648"), Format(TEXT("%d"), static_cast<int>(0x80000000u))},
        {"%u", TEXT("4294967295"), Format(TEXT("%u"), 0xFFFFFFFFu)},
        {"%I64u", TEXT("18446744073709551615"), Format(TEXT("%I64u"), 0xFFFFFFFFFFFFFFFFull)},
        {"%lld", TEXT("-5"), Format(TEXT("%lld"), -5ll)},
        {"width and left alignment", TEXT("[  ab|ab  ]"), Format(TEXT("[%4s|%-4s]"), TEXT("ab"), TEXT("ab"))},
        {"precision cuts a string", TEXT("abc"), Format(TEXT("%.3s"), TEXT("abcdef"))},
        {"star width", TEXT("   7"), Format(TEXT("%*d"), 4, 7)},
        {"zero padding after the sign", TEXT("-007"), Format(TEXT("%04d"), -7)},
        {"precision zero of zero", TEXT("[]"), Format(TEXT("[%.0d]"), 0)},
        {"alternate hex", TEXT("0x1f"), Format(TEXT("%#x"), 0x1F)},
        {"%c wide above 0x7F", TEXT("中"), Format(TEXT("%c"), 0x4E2D)},
        {"percent", TEXT("100%"), Format(TEXT("100%%"))},
        {"unknown conversion kept", TEXT("%q"), Format(TEXT("%q"))},
        {"%n writes nothing", TEXT("a%nb"), Format(TEXT("a%nb"))},
        {"trailing percent", TEXT("a%"), Format(TEXT("a%"))},
        {"line ending kept", TEXT("x\r\n"), Format(TEXT("x\r\n"))},
        {"negative star width aligns left", TEXT("7   |"), Format(TEXT("%*d|"), -4, 7)},
        {"negative star precision is none", TEXT("abcdef"), Format(TEXT("%.*s"), -1, TEXT("abcdef"))},
        {"star width and star precision in order", TEXT("  abc"),
         Format(TEXT("%*.*s"), 5, 3, TEXT("abcdef"))},
        {"%hd cuts to a short", TEXT("-1"), Format(TEXT("%hd"), 0xFFFF)},
        {"%hhu cuts to a byte", TEXT("255"), Format(TEXT("%hhu"), 0x1FF)},
        {"%I32u and %Iu", TEXT("7 8"), Format(TEXT("%I32u %Iu"), 7u, static_cast<size_t>(8))},
        {"%zu and %jd", TEXT("9 -9"), Format(TEXT("%zu %jd"), static_cast<size_t>(9), -9ll)},
        {"%wS and %hS", TEXT("ab cd"), Format(TEXT("%wS %hS"), TEXT("ab"), "cd")},
        {"%hc is narrow", TEXT("A"), Format(TEXT("%hc"), 0x4E41)},
        {"plus and space flags", TEXT("[+5| 5]"), Format(TEXT("[%+d|% d]"), 5, 5)},
        {"alternate octal", TEXT("010"), Format(TEXT("%#o"), 8)},
        {"unknown after a length keeps it all", TEXT("%lq"), Format(TEXT("%lq"))},
    };
    // Checks every row, so one failing case does not hide the others; the label says which one
    // failed.
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.expected, c.actual) << c.what;
}

} // namespace
