/*
 * Tests three comparisons from NameCompare. CompareNoCaseAscii orders names while folding only A
 * to Z, and ContainsUnits looks for an exact run of units. EqualNoCaseAscii tests equality with
 * the same folding on wide and narrow strings. Failure messages print both sides through ToUtf8.
 */
#include <gtest/gtest.h>

#include "NameCompare.h"
#include "Utf8.h"

namespace {

struct CompareCase {
    const WCHAR* left;
    const WCHAR* right;
    int sign;
};

// Reduces a comparison result to -1, 0 or 1, since only its sign is checked: 5 gives 1 - 0 = 1 and
// -3 gives 0 - 1 = -1.
int Sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST(CompareNoCaseAsciiTest, FoldsOnlyAToZAndNeedsEqualLength)
{
    const WCHAR upperUmlaut[] = {0x00C4, 0};    // Ä
    const WCHAR lowerUmlaut[] = {0x00E4, 0};    // ä
    const WCHAR fullWidthUpper[] = {0xFF2C, 0}; // Ｌ
    const WCHAR fullWidthLower[] = {0xFF4C, 0}; // ｌ
    const WCHAR highSurrogate[] = {0xD800, 0xDC00, 0};
    // Letters fold to lower case before ordering, so 'A' compares as 0x61 and lands above '_' at
    // 0x5F. Every other unit compares by its raw value, as Ä 0xC4 against ä 0xE4 or 0xD800 against
    // 'a'. A shorter prefix comes first.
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
    // Built with an explicit length of 5, so the zero in the middle stays part of both the text
    // and the search.
    const WString zeros(TEXT("ab\0cd"), 5);
    // 0x00E9 and 0xFFE9 share a low byte but differ as units, so the search must not match them.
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

TEST(EqualNoCaseAsciiTest, FoldsOnlyAToZForWideAndNarrowNames)
{
    EXPECT_TRUE(EqualNoCaseAscii(WString(TEXT("SeDebugPrivilege")), WString(TEXT("sedebugprivilege"))));
    EXPECT_FALSE(EqualNoCaseAscii(WString(TEXT("SeDebugPrivilege")), WString(TEXT("sedebugprivileg"))));
    EXPECT_TRUE(EqualNoCaseAscii(std::string("SystemRoot"), std::string("SYSTEMROOT")));
    EXPECT_FALSE(EqualNoCaseAscii(std::string("\xC4"), std::string("\xE4"))); // Latin-1 letters stay
    const WString zeros(TEXT("a\0b"), 3);
    EXPECT_FALSE(EqualNoCaseAscii(zeros, WString(TEXT("A")))); // the length counts, not the first zero
}

} // namespace
