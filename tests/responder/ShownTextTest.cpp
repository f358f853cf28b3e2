// Names in line output: the escapes, made whole or appended to room used before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShownText.h"

namespace {

struct EscapeCase {
    WString name;
    WString shown;
};

// Each case after the others, in the same room: what a name leaves there never reaches the
// next, whether or not that one needs an escape.
TEST(ShownTextTest, NamesAreEscapedTheSameWholeAndAppended)
{
    const WCHAR nameBackslash = 0xDC5C; // a backslash of a host name
    const WCHAR byteFF = 0xDCFF;        // a byte that is not UTF-8
    const std::vector<EscapeCase> cases = {
        {u"plain-name-long-enough-to-leave-room-behind.sys",
         u"plain-name-long-enough-to-leave-room-behind.sys"},
        {u"c\x01.sys", u"c\\x01.sys"},
        {u"del\x7f", u"del\\x7f"},
        {u"c1\x0085", u"c1\\u0085"},
        {u"caf\x00e9", u"caf\x00e9"},
        {WString(u"o") + byteFF, WString(u"o") + byteFF},
        {WString(u"n") + nameBackslash + u"q", u"n\\x5cq"},
        {u"a\\x41", u"a\\x5cx41"},     // a backslash that would read as an escape
        {u"a\\u0085", u"a\\x5cu0085"}, // the same for a C1 control
        {u"a\\u0041", u"a\\u0041"},    // \u00 of no C1 control is no escape
        {u"a\\q", u"a\\q"},            // nor is this one
        {u"end\\", u"end\\"},
        {u"", u""},
    };
    WString line = u"before\t";
    WString room;
    std::string bytes = "before\t";
    for (const EscapeCase& test : cases) {
        const std::string name = ShownBytes(test.name);
        EXPECT_EQ(test.shown, EscapeName(test.name)) << name;

        line.resize(7);
        AppendEscapedName(line, test.name);
        EXPECT_EQ(u"before\t" + test.shown, line) << name;

        bytes.resize(7);
        AppendEscapedNameBytes(bytes, test.name, room);
        EXPECT_EQ("before\t" + ShownBytes(test.shown), bytes) << name;
    }
}

} // namespace
