/*
 * Tests the wide text helpers: Format's printf rules, CompareNoCaseAscii, ContainsUnits, the
 * lenient, strict and escaped UTF-8 conversions, and EqualNoCaseAscii. Each table row puts the
 * expected text beside the call, so a failure prints the row's label.
 */
#include <gtest/gtest.h>

#include <vector>

#include "WideText.h"

namespace {

struct FormatCase {
    const char* what;
    WString expected;
    WString actual;
};

TEST(FormatTest, ConversionsMatchTheWidePrintfRules)
{
    // One surrogate pair for a character above U+FFFF, which %s must pass through unchanged.
    const WCHAR surrogates[] = {0xD83D, 0xDE00, 0};
    // Wide printf rules apply: %s and %ls take wide strings, %hs and %S take narrow ones; for
    // example 0x0804 and 0x04B0 print as 0804 and 04b0, and -7 with %04d gives -007.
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
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.expected, c.actual) << c.what;
}

struct CompareCase {
    const WCHAR* left;
    const WCHAR* right;
    int sign;
};

int Sign(int value)
{
    // Maps any comparison result to -1, 0 or 1, so only its sign is compared.
    return (value > 0) - (value < 0);
}

TEST(CompareNoCaseAsciiTest, FoldsOnlyAToZAndNeedsEqualLength)
{
    const WCHAR upperUmlaut[] = {0x00C4, 0};    // Ä
    const WCHAR lowerUmlaut[] = {0x00E4, 0};    // ä
    const WCHAR fullWidthUpper[] = {0xFF2C, 0}; // Ｌ
    const WCHAR fullWidthLower[] = {0xFF4C, 0}; // ｌ
    const WCHAR highSurrogate[] = {0xD800, 0xDC00, 0};
    // Letters fold to lower case: 'A' becomes 0x61, above '_' at 0x5F. Other units compare by raw
    // value, so Ä 0xC4 sorts below ä 0xE4, and when one text is a prefix of the other, the longer
    // one is greater.
    const CompareCase cases[] = {
        {TEXT("lsass.exe"), TEXT("LSASS.EXE"), 0},
        {TEXT("lsass.exe"), TEXT("LsAsS.ExE"), 0},
        {TEXT("lsass.exe"), TEXT("lsass.ex"), 1},
        {TEXT("lsass.ex"), TEXT("lsass.exe"), -1},
        {TEXT(""), TEXT(""), 0},
        {TEXT(""), TEXT("a"), -1},
        {upperUmlaut, lowerUmlaut, -1},
        {fullWidthUpper, fullWidthLower, -1},
        {TEXT("["), TEXT("{"), -1}, // 0x5B is not a letter: stays below 0x7B
        {TEXT("_"), TEXT("a"), -1}, // folding makes 'A' 0x61, above '_' 0x5F
        {TEXT("_"), TEXT("A"), -1},
        {highSurrogate, TEXT("a"), 1},
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(c.sign, Sign(CompareNoCaseAscii(c.left, c.right)))
            << ToUtf8(c.left) << " vs " << ToUtf8(c.right);
}

struct ContainsCase {
    WString text;
    WString pattern;
    bool found;
};

TEST(ContainsUnitsTest, ExactSearchByUnit)
{
    // Holds five units with a zero in the middle, so bc is not found: the zero sits between them.
    const WString zeros(TEXT("ab\0cd"), 5);
    // Units compare whole, so the byte 0xE9 widened does not match its sign-extended form 0xFFE9.
    const WCHAR widenedHigh[] = {0x00E9, 0}; // a byte 0xE9 widened
    const WCHAR signExtended[] = {0xFFE9, 0};
    const ContainsCase cases[] = {
        {TEXT("C:\\WINDOWS\\system32\\services.exe"), TEXT("services.exe"), true},
        {TEXT("services.exe.bak"), TEXT("services.exe"), true},
        {TEXT("SERVICES.EXE"), TEXT("services.exe"), false},
        {TEXT("services.ex"), TEXT("services.exe"), false},
        {TEXT(""), TEXT("lsass.exe"), false},
        {zeros, TEXT("b\0c"), true},
        {zeros, TEXT("bc"), false},
        {widenedHigh, signExtended, false},
        {TEXT("Realtek Semiconductor Corp."), TEXT("Realtek Semiconductor Corp"), true},
        {TEXT("Realtek Semiconductor Cor"), TEXT("Realtek Semiconductor Corp"), false},
    };
    for (const ContainsCase& c : cases)
        EXPECT_EQ(c.found, ContainsUnits(c.text, c.pattern)) << ToUtf8(c.text) << " / " << ToUtf8(c.pattern);
}

TEST(Utf8Test, RoundTripsAndReplacesBrokenUnits)
{
    const WCHAR mixed[] = {'a', 0x00E9, 0x4E2D, 0xD83D, 0xDE00, 0};
    // The mixed text takes one, two, three and four UTF-8 bytes per character, and survives the
    // round trip.
    EXPECT_EQ(WString(mixed), FromUtf8(ToUtf8(mixed)));
    EXPECT_EQ("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", ToUtf8(mixed));

    const WCHAR lone[] = {'x', 0xD800, 'y', 0};
    // A lone high surrogate becomes U+FFFD, whose bytes are EF BF BD.
    EXPECT_EQ("x\xEF\xBF\xBDy", ToUtf8(lone));
    const WCHAR replaced[] = {'x', 0xFFFD, 'y', 0};
    const WCHAR twice[] = {'x', 0xFFFD, 0xFFFD, 'y', 0};
    // C0 can never start a sequence and AF is then a stray continuation byte, so each gives its
    // own replacement.
    EXPECT_EQ(WString(twice), FromUtf8("x\xC0\xAFy"));    // overlong form: neither byte is valid
    // E4 B8 is a valid start cut short by y, so the pair gives one replacement.
    EXPECT_EQ(WString(replaced), FromUtf8("x\xE4\xB8y")); // cut sequence
}

struct Utf8Case {
    const char* what;
    std::string bytes;
    size_t replacements; // U+FFFD after the 'x'
};

TEST(Utf8Test, EachMaximalInvalidPartBecomesOneReplacement)
{
    // E0 must be followed by A0 to BF, so E0 80 AF breaks at the first byte and yields three
    // replacements; a valid prefix cut at the end, F0 9F 98, yields one.
    const Utf8Case cases[] = {
        {"cut at the end of the text", "x\xF0\x9F\x98", 1}, {"cut two-byte form", "x\xC3y", 1},
        {"stray continuation bytes", "x\x80\xBFy", 2},      {"overlong three-byte form", "x\xE0\x80\xAFy", 3},
        {"encoded surrogate", "x\xED\xA0\x80y", 3},         {"past U+10FFFF", "x\xF4\x90\x80\x80y", 4},
        {"lead that is never valid", "x\xF8y", 1},
    };
    for (const Utf8Case& c : cases) {
        WString expected(TEXT("x"));
        expected.append(c.replacements, static_cast<WCHAR>(0xFFFD));
        // Only rows whose bytes end in y expect the y after the replacements.
        if (c.bytes.back() == 'y')
            expected += TEXT('y');
        EXPECT_EQ(expected, FromUtf8(c.bytes)) << c.what;
        EXPECT_EQ(std::nullopt, FromUtf8Strict(c.bytes)) << c.what;
    }
}

TEST(Utf8Test, StrictFormsGiveNoResultForWhatHasNoCounterpart)
{
    const WCHAR mixed[] = {'a', 0x00E9, 0xD83D, 0xDE00, 0};
    EXPECT_EQ(ToUtf8(mixed), ToUtf8Strict(mixed));
    EXPECT_EQ(WString(mixed), FromUtf8Strict(ToUtf8(mixed)));
    // An empty input gives an empty text, not an empty result.
    EXPECT_EQ(WString(), FromUtf8Strict(""));

    const WCHAR highAtEnd[] = {'x', 0xD800, 0};
    const WCHAR lowAlone[] = {0xDC00, 'y', 0};
    EXPECT_EQ(std::nullopt, ToUtf8Strict(highAtEnd));
    EXPECT_EQ(std::nullopt, ToUtf8Strict(lowAlone));
    EXPECT_EQ("x\xEF\xBF\xBD", ToUtf8(highAtEnd));
}

// Host names: any bytes survive the trip, each byte that is not UTF-8 as its own unit.
TEST(Utf8EscapedTest, EveryByteStringRoundTrips)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<unsigned> units;
    };
    // Each byte that is not part of valid UTF-8 becomes 0xDC00 plus the byte, so 0xE9 becomes
    // 0xDCE9.
    const Case cases[] = {
        {"valid UTF-8", "a\xC3\xA9\xF0\x9F\x98\x80", {'a', 0xE9, 0xD83D, 0xDE00}},
        {"Latin-1 name", "caf\xE9.sys", {'c', 'a', 'f', 0xDCE9, '.', 's', 'y', 's'}},
        {"cut sequence: each byte apart", "x\xE4\xB8y", {'x', 0xDCE4, 0xDCB8, 'y'}},
        {"overlong form", "\xC0\xAF", {0xDCC0, 0xDCAF}},
        {"encoded surrogate", "\xED\xA0\x80", {0xDCED, 0xDCA0, 0xDC80}},
        {"valid after a stray byte", "\x80\xC3\xA9", {0xDC80, 0xE9}},
    };
    for (const Case& c : cases) {
        const WString wide = FromUtf8Escaped(c.bytes);
        EXPECT_EQ(WString(c.units.begin(), c.units.end()), wide) << c.what;
        EXPECT_EQ(std::optional<std::string>(c.bytes), ToUtf8Escaped(wide)) << c.what;
    }
    std::string everyByte;
    // Bytes 1 to 255 in order; the zero byte is left out.
    for (int byte = 1; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    EXPECT_EQ(std::optional<std::string>(everyByte), ToUtf8Escaped(FromUtf8Escaped(everyByte)));
}

TEST(Utf8EscapedTest, TextThatNamesNoBytesExactlyGivesNoResult)
{
    const WCHAR loneHigh[] = {'x', 0xD800, 0};
    // An escape is refused when its byte would decode as valid UTF-8 by itself or with its
    // neighbours, since it would not come back as the same units: 0xDC41 names 'A', and the pair
    // 0xDCC3 0xDCA9 spells é.
    const WCHAR escapeOfAscii[] = {0xDC41, 0};              // 'A' is always valid, never escaped
    const WCHAR escapesOfValidText[] = {0xDCC3, 0xDCA9, 0}; // the bytes of U+00E9
    EXPECT_EQ(std::nullopt, ToUtf8Escaped(loneHigh));
    EXPECT_EQ(std::nullopt, ToUtf8Escaped(escapeOfAscii));
    EXPECT_EQ(std::nullopt, ToUtf8Escaped(escapesOfValidText));
}

TEST(EqualNoCaseAsciiTest, FoldsOnlyAToZForWideAndNarrowNames)
{
    EXPECT_TRUE(EqualNoCaseAscii(WString(TEXT("SeDebugPrivilege")), WString(TEXT("sedebugprivilege"))));
    EXPECT_FALSE(EqualNoCaseAscii(WString(TEXT("SeDebugPrivilege")), WString(TEXT("sedebugprivileg"))));
    EXPECT_TRUE(EqualNoCaseAscii(std::string("SystemRoot"), std::string("SYSTEMROOT")));
    EXPECT_FALSE(EqualNoCaseAscii(std::string("\xC4"), std::string("\xE4"))); // Latin-1 letters stay
    const WString zeros(TEXT("a\0b"), 3);
    // The embedded zero and the third unit count, so the lengths differ.
    EXPECT_FALSE(EqualNoCaseAscii(zeros, WString(TEXT("A")))); // the length counts, not the first zero
}

} // namespace
