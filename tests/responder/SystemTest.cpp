// What the responder sets of the system for a run: a Windows directory set through its own
// call is the one the file layer looks beneath from then on.
#include <windows.h>
#include <winmodel.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "OpenFile.h"
#include "System.h"
#include "SystemRoot.h"
#include "TempDir.h"

namespace {

TEST(SystemTest, ASystemRootSetForTheRunIsWhereTheFileLayerLooksBeneath)
{
    winmodel::Reset();
    TempDir dir;
    dir.MakeDir("Windows/System32/Drivers");
    dir.MakeDir("Other");
    dir.Write("outside.sys", "victim");
    std::filesystem::create_symlink(dir.Host("outside.sys"), dir.Host("Windows/System32/Drivers/l.sys"));
    const std::u16string link = dir.Win("Windows/System32/Drivers/l.sys");
    SetSystemRoot(dir.Host("Other"));
    EXPECT_TRUE(OpensForReading(link)); // elsewhere: the host follows the link

    const std::string root = dir.Host("Windows");
    ASSERT_TRUE(SetEnvironment(u"SystemRoot", WString(root.begin(), root.end())));
    EXPECT_FALSE(OpensForReading(link));
    EXPECT_EQ(static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME), GetLastError());
    ClearSystemRoot();
}

} // namespace
