/*
 * Tests ToUtf8 and FromUtf8, which put U+FFFD in place of anything without a counterpart. It also
 * tests the strict forms, which give no result at all in that case.
 */
#include <gtest/gtest.h>

#include "Utf8.h"

namespace {

TEST(Utf8Test, RoundTripsAndReplacesBrokenUnits)
{
    const WCHAR mixed[] = {'a', 0x00E9, 0x4E2D, 0xD83D, 0xDE00, 0};
    EXPECT_EQ(WString(mixed), FromUtf8(ToUtf8(mixed)));
    EXPECT_EQ("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", ToUtf8(mixed));

    // A lone high surrogate comes out as the UTF-8 form of U+FFFD, and the text around it is kept.
    const WCHAR lone[] = {'x', 0xD800, 'y', 0};
    EXPECT_EQ("x\xEF\xBF\xBDy", ToUtf8(lone));
    const WCHAR replaced[] = {'x', 0xFFFD, 'y', 0};
    const WCHAR twice[] = {'x', 0xFFFD, 0xFFFD, 'y', 0};
    EXPECT_EQ(WString(twice), FromUtf8("x\xC0\xAFy"));    // overlong form: neither byte is valid
    EXPECT_EQ(WString(replaced), FromUtf8("x\xE4\xB8y")); // cut sequence
}

struct Utf8Case {
    const char* what;
    std::string bytes;
    size_t replacements; // U+FFFD after the 'x'
};

TEST(Utf8Test, EachMaximalInvalidPartBecomesOneReplacement)
{
    // A lead byte followed by a byte it cannot take ends its part early: E0 needs A0 to BF next,
    // so E0 80 AF makes three parts. F0 9F 98, a valid but unfinished start, makes one.
    const Utf8Case cases[] = {
        {"cut at the end of the text", "x\xF0\x9F\x98", 1}, {"cut two-byte form", "x\xC3y", 1},
        {"stray continuation bytes", "x\x80\xBFy", 2},      {"overlong three-byte form", "x\xE0\x80\xAFy", 3},
        {"encoded surrogate", "x\xED\xA0\x80y", 3},         {"past U+10FFFF", "x\xF4\x90\x80\x80y", 4},
        {"lead that is never valid", "x\xF8y", 1},
    };
    for (const Utf8Case& c : cases) {
        WString expected(TEXT("x"));
        expected.append(c.replacements, static_cast<WCHAR>(0xFFFD));
        // Only cases ending in 'y' expect it back after the replacements; the cut-at-the-end case
        // has nothing after them.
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
    EXPECT_EQ(WString(), FromUtf8Strict(""));

    const WCHAR highAtEnd[] = {'x', 0xD800, 0};
    const WCHAR lowAlone[] = {0xDC00, 'y', 0};
    EXPECT_EQ(std::nullopt, ToUtf8Strict(highAtEnd));
    EXPECT_EQ(std::nullopt, ToUtf8Strict(lowAlone));
    EXPECT_EQ("x\xEF\xBF\xBD", ToUtf8(highAtEnd));
}

} // namespace
