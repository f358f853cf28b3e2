/*
 * Checks the layer's ExpandEnvironmentStringsW against Windows behaviour, using host variables
 * that SetUp sets. Names match without regard to case, unknown or unclosed references stay as
 * written, and bytes that are not UTF-8 come back escaped. The result counts the terminating zero,
 * output is cut to the given size, and each call is recorded and can be made to fail through
 * winmodel. Every test starts from winmodel::Reset, so recorded calls and requested failures never
 * carry over between tests.
 */
#include <windows.h>
#include <winmodel.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class ExpandEnvironmentStringsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset comes first so that the call record read in RecordsItselfAndFailsOnRequest holds
        // only this test's calls.
        winmodel::Reset();
        ::setenv("ZK_ROOT", "/srv/win", 1);
        ::setenv("ZK_CHINESE", "\xE9\xA9\xB1\xE5\x8A\xA8", 1); // 驱动 in UTF-8
        ::setenv("ZK_BROKEN",
                 "a\xFF"
                 "b",
                 1);
        ::unsetenv("ZK_UNKNOWN");
    }
    // The variables are removed so that later suites in the same process do not see them;
    // ZK_UNKNOWN needs nothing because SetUp only ever unsets it.
    void TearDown() override
    {
        ::unsetenv("ZK_ROOT");
        ::unsetenv("ZK_CHINESE");
        ::unsetenv("ZK_BROKEN");
    }

    static std::u16string Expand(const char16_t* source)
    {
        WCHAR buffer[256];
        // The 256 units hold every expansion in ExpandsAsWindowsDoes, so a short result here can
        // only come from the layer.
        const DWORD result = ExpandEnvironmentStringsW(source, buffer, 256);
        EXPECT_NE(result, 0u);
        // On success the result is the length written plus one for the zero, e.g. "/srv/win" gives
        // 9.
        EXPECT_EQ(result, std::char_traits<char16_t>::length(buffer) + 1);
        return buffer;
    }
};

TEST_F(ExpandEnvironmentStringsTest, ExpandsAsWindowsDoes)
{
    struct Case {
        const char16_t* source;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"%ZK_ROOT%\\System32\\Drivers", u"/srv/win\\System32\\Drivers"},
        {u"%zk_Root%", u"/srv/win"}, // names match without regard to case
        {u"%ZK_ROOT%%ZK_ROOT%", u"/srv/win/srv/win"},
        {u"%ZK_UNKNOWN%\\x", u"%ZK_UNKNOWN%\\x"},
        {u"a%ZK_UNKNOWN%ZK_ROOT%", u"a%ZK_UNKNOWN%ZK_ROOT%"}, // the scan goes on after an unknown one
        {u"100%", u"100%"},
        {u"%%", u"%%"},
        {u"%ZK_ROOT", u"%ZK_ROOT"},
        {u"", u""},
        {u"%ZK_CHINESE%", u"驱动"},
        {u"%ZK_BROKEN%", u"a\xDCFF"
                         u"b"}, // the byte escaped, as in names
    };
    // The index is printed because the cases carry no names of their own.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Expand(cases[i].source), cases[i].expected) << "case " << i;
}

TEST_F(ExpandEnvironmentStringsTest, ReturnsTheSizeNeededAndNeverWritesPastTheBuffer)
{
    // "/srv/win\x" is 10 characters: 11 with the zero.
    const char16_t* source = u"%ZK_ROOT%\\x";
    // A null buffer with size 0 asks only for the size needed.
    EXPECT_EQ(ExpandEnvironmentStringsW(source, nullptr, 0), 11u);

    WCHAR exact[11];
    EXPECT_EQ(ExpandEnvironmentStringsW(source, exact, 11), 11u);
    EXPECT_EQ(std::u16string(exact), u"/srv/win\\x");

    WCHAR small[16];
    std::fill(std::begin(small), std::end(small), u'#');
    // A size of 10 is one short of the 11 needed, yet the needed size is still returned; nine
    // characters and the zero fill exactly those 10 units.
    EXPECT_EQ(ExpandEnvironmentStringsW(source, small, 10), 11u);
    for (size_t i = 10; i < 16; ++i)
        EXPECT_EQ(small[i], u'#') << "written past the size at " << i;
    EXPECT_EQ(std::u16string(small), u"/srv/win\\"); // what fits, still terminated
}

TEST_F(ExpandEnvironmentStringsTest, RecordsItselfAndFailsOnRequest)
{
    WCHAR buffer[64];
    ExpandEnvironmentStringsW(u"%ZK_ROOT%", buffer, 64);
    // The 2 picks the second ExpandEnvironmentStringsW call, counting the one just made before the
    // request, so the very next call fails.
    winmodel::FailCall("ExpandEnvironmentStringsW", 2);
    EXPECT_EQ(ExpandEnvironmentStringsW(u"%ZK_ROOT%", buffer, 64), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));

    const auto calls = winmodel::CallsNamed("ExpandEnvironmentStringsW");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].texts, std::vector<std::u16string>{u"%ZK_ROOT%"});
    EXPECT_EQ(calls[0].args.back(), 64u);
    // 9 is the eight characters of "/srv/win" plus the zero.
    EXPECT_EQ(calls[0].result, 9u);
    // The failed call is recorded too, with its failure value 0.
    EXPECT_EQ(calls[1].result, 0u);
}

} // namespace
