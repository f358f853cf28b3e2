// Shown paths on the host: absolute against the current directory, and never against a
// stand-in for one that can't be read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "AbsolutePath.h"
#include "HostName.h"
#include "ShownPath.h"
#include "TempDir.h"

namespace {

// Runs in a directory of its own, removed while it is the current one; the first is restored.
class RemovedDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, ::getcwd(first, sizeof first));
        dir.MakeDir("gone");
        ASSERT_EQ(0, ::chdir(dir.Host("gone").c_str()));
        char current[4096] = {};
        ASSERT_NE(nullptr, ::getcwd(current, sizeof current));
        here = FromHostName(current);
    }
    void TearDown() override { EXPECT_EQ(0, ::chdir(first)); }

    char first[4096] = {};
    TempDir dir;
    WString here; // as the host names it, links resolved
};

TEST_F(RemovedDirectoryTest, ARelativePathIsToldAbsoluteOnlyWhileTheDirectoryIsThere)
{
    EXPECT_EQ(here + u"/sub/x.sys", ShownPath(u"./sub//x.sys"));
    EXPECT_EQ(std::optional<WString>(here + u"/../x.sys"), AbsolutePath(u"../x.sys"));
    EXPECT_EQ(u"/a/x.sys", ShownPath(u"/a/./x.sys"));

    ASSERT_EQ(0, ::rmdir(dir.Host("gone").c_str()));
    EXPECT_EQ(u"../x.sys", ShownPath(u"../x.sys")) << "as given, not against /";
    EXPECT_EQ(std::nullopt, AbsolutePath(u"../x.sys"));
    EXPECT_EQ(std::optional<WString>(u"/a/x.sys"), AbsolutePath(u"/a/x.sys")) << "needs no directory";
}

} // namespace
