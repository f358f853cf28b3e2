// A name looked up without regard to case in a directory the layer has listed before: what
// others changed in it since is seen, never an answer from a stale listing.
#include <windows.h>
#include <winmodel.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "TempDir.h"
#include "SystemRoot.h"

namespace {

class CaseIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winmodel::Reset();
        dir.MakeDir("Windows/System32/Drivers");
        for (int i = 0; i < 50; ++i)
            dir.Write("Windows/System32/Drivers/f" + std::to_string(i) + ".sys", "other");
        SetSystemRoot(dir.Host("Windows"));
    }
    void TearDown() override { ClearSystemRoot(); }

    std::string Host(const std::string& name) const { return dir.Host("Windows/System32/Drivers/" + name); }

    // The bytes the name opens, or the Win32 error as text.
    std::string Open(const std::string& name) const
    {
        const std::u16string path = dir.Win("Windows/System32/Drivers/" + name);
        const HANDLE file =
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return "error " + std::to_string(GetLastError());
        char bytes[16];
        DWORD read = 0;
        ReadFile(file, bytes, sizeof bytes, &read, nullptr);
        CloseHandle(file);
        return std::string(bytes, read);
    }

    TempDir dir;
};

TEST_F(CaseIndexTest, ChangesMadeByOthersAreSeen)
{
    const std::string ambiguous = "error " + std::to_string(ERROR_DUP_NAME);
    const std::string missing = "error " + std::to_string(ERROR_FILE_NOT_FOUND);
    const auto write = [&](const char* name, const char* bytes) {
        return [this, name, bytes] { dir.Write(std::string("Windows/System32/Drivers/") + name, bytes); };
    };
    const auto rename = [&](const char* from, const char* to) {
        return [this, from, to] { std::rename(Host(from).c_str(), Host(to).c_str()); };
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        std::string expected; // what P.SYS opens afterwards
    };
    const Step steps[] = {
        {"one entry of that case", write("p.sys", "one"), "one"},
        {"a twin written beside it", write("p.Sys", "two"), ambiguous},
        {"the first removed", [this] { std::remove(Host("p.sys").c_str()); }, "two"},
        {"the twin renamed away", rename("p.Sys", "q.sys"), missing},
        {"renamed back in another case", rename("q.sys", "P.sYS"), "two"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(step.expected, Open("P.SYS"));
    }
}

// A forked child's look-ups take none of the notices that keep its parent's listings true.
TEST_F(CaseIndexTest, AForkedChildLeavesItsParentsNotices)
{
    dir.Write("Windows/System32/Drivers/p.sys", "one");
    ASSERT_EQ("one", Open("P.SYS"));
    dir.Write("Windows/System32/Drivers/p.Sys", "two");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(Open("F1.SYS") == "other" ? 0 : 1);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ("error " + std::to_string(ERROR_DUP_NAME), Open("P.SYS"));
}

} // namespace
