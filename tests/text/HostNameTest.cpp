/*
 * Tests the escaped UTF-8 conversion of host names: FromUtf8Escaped turns bytes into wide text and
 * ToUtf8Escaped turns it back, refusing text that no byte string could produce.
 */
#include <gtest/gtest.h>

#include <vector>

#include "HostName.h"

namespace {

// Host names: any bytes survive the trip, each byte that is not UTF-8 as its own unit.

TEST(HostNameTest, EveryByteStringRoundTrips)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<unsigned> units;
    };
    // Valid UTF-8 decodes normally; each byte outside a valid sequence becomes 0xDC00 plus its
    // value, so 0xE9 turns into 0xDCE9, and encoding restores the byte.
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
    // Byte values 1 to 255 in a single string; every one, valid or not, must survive the trip.
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    EXPECT_EQ(std::optional<std::string>(everyByte), ToUtf8Escaped(FromUtf8Escaped(everyByte)));
}

TEST(HostNameTest, TextThatNamesNoBytesExactlyGivesNoResult)
{
    const WCHAR loneHigh[] = {'x', 0xD800, 0};
    const WCHAR escapeOfAscii[] = {0xDC41, 0};              // 'A' is always valid, never escaped
    const WCHAR escapesOfValidText[] = {0xDCC3, 0xDCA9, 0}; // the bytes of U+00E9
    // An escape of ASCII or of a valid sequence would decode back to plain text, not to the escape
    // itself, so the trip could not return this input.
    EXPECT_EQ(std::nullopt, ToUtf8Escaped(loneHigh));
    EXPECT_EQ(std::nullopt, ToUtf8Escaped(escapeOfAscii));
    EXPECT_EQ(std::nullopt, ToUtf8Escaped(escapesOfValidText));
}

} // namespace
