// The debug privilege holder: the privilege is looked up before the token is opened, and
// the release hands back the very record that enabled it, at its full length.
#include <gtest/gtest.h>

#include <windows.h>
#include <winmodel.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DebugPrivilege.h"

namespace {

// Names of the token calls in the order they were made.
std::vector<std::string> TokenCalls()
{
    std::vector<std::string> names;
    for (const winmodel::Call& call : winmodel::Calls()) {
        if (call.name == "LookupPrivilegeValueW" || call.name == "GetCurrentProcess" ||
            call.name == "OpenProcessToken" || call.name == "AdjustTokenPrivileges" ||
            call.name == "CloseHandle")
            names.push_back(call.name);
    }
    return names;
}

TEST(DebugPrivilegeTest, LooksUpThenOpensThenEnablesAndReleasesWithTheSameRecord)
{
    winmodel::Reset();
    {
        CDebugPrivilege holder;
        EXPECT_EQ(TokenCalls(), (std::vector<std::string>{"LookupPrivilegeValueW", "GetCurrentProcess",
                                                          "OpenProcessToken", "AdjustTokenPrivileges"}));
    }
    EXPECT_EQ(TokenCalls(),
              (std::vector<std::string>{"LookupPrivilegeValueW", "GetCurrentProcess", "OpenProcessToken",
                                        "AdjustTokenPrivileges", "AdjustTokenPrivileges", "CloseHandle"}));

    const std::vector<winmodel::Call> adjusts = winmodel::CallsNamed("AdjustTokenPrivileges");
    ASSERT_EQ(adjusts.size(), 2u);
    const winmodel::Call& enable = adjusts[0];
    const winmodel::Call& release = adjusts[1];
    ASSERT_EQ(release.args.size(), 6u);
    EXPECT_EQ(release.args[0], enable.args[0]) << "the same token";
    EXPECT_EQ(release.args[1], static_cast<std::uint64_t>(TRUE)) << "disables every privilege";
    EXPECT_NE(release.args[2], 0u) << "a new state is passed";
    EXPECT_EQ(release.args[2], enable.args[2]) << "the record that enabled the privilege";
    EXPECT_EQ(release.args[3], 16u) << "the record's whole length";
    EXPECT_EQ(release.args[4], 0u) << "no previous state asked for";
    EXPECT_EQ(release.args[5], 0u);
    EXPECT_TRUE(winmodel::OpenHandles().empty());
    EXPECT_TRUE(winmodel::BadCloses().empty());
}

} // namespace
