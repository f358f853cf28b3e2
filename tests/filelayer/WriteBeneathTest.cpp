// Whole-file writes beneath the Windows directory: a new file beside the name, renamed over it.
#include <windows.h>
#include <winmodel.h>
#include <winmodel_beneath.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <unistd.h>

#include "SystemRoot.h"
#include "TempDir.h"

namespace {

bool WriteText(int fd, const std::string& text)
{
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// The name the layer gave the new file it hands to fill.
std::string NameOf(int fd)
{
    char target[PATH_MAX];
    const ssize_t size = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    const std::string path = size > 0 ? std::string(target, static_cast<size_t>(size)) : std::string();
    return path.substr(path.find_last_of('/') + 1);
}

class WriteBeneathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winmodel::Reset();
        dir.MakeDir("Windows/System32/Drivers");
        SetSystemRoot(dir.Host("Windows"));
    }
    void TearDown() override { ClearSystemRoot(); }

    DWORD Write(const std::string& text, std::string& newName) const
    {
        return winmodel::WriteBeneath(path.c_str(), true, [&](int fd) {
            newName = NameOf(fd);
            return WriteText(fd, text);
        });
    }

    // Leaves files under the names of the next count writes, as a killed run of the same
    // pid would: the layer's new names are ".~new<pid>.<n>.record.txt", n counting up.
    std::vector<std::string> LeaveNextNames(unsigned count)
    {
        std::string last;
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Write("one", last));
        const size_t numberAt = last.find('.', 2) + 1;
        const unsigned n = std::stoul(last.substr(numberAt));
        std::vector<std::string> left;
        for (unsigned next = n + 1; next <= n + count; ++next) {
            left.push_back(last.substr(0, numberAt) + std::to_string(next) + ".record.txt");
            dir.Write("Windows/System32/Drivers/" + left.back(), "left");
        }
        return left;
    }

    void ExpectKept(const std::vector<std::string>& left) const
    {
        for (const std::string& name : left)
            EXPECT_EQ("left", dir.Read("Windows/System32/Drivers/" + name)) << name;
    }

    TempDir dir;
    const std::u16string path = dir.Win("Windows/System32/Drivers/record.txt");
};

// Pids start over each boot of a rescue system, so a killed run's new files may stand under
// the next names: they are passed by and kept as they are.
TEST_F(WriteBeneathTest, LeftoversOfAnEarlierRunUnderTheNextNamesArePassedByAndKept)
{
    const std::vector<std::string> left = LeaveNextNames(3);
    std::string newName;
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), Write("two", newName));
    EXPECT_TRUE(std::find(left.begin(), left.end(), newName) == left.end()) << newName;
    EXPECT_EQ("two", dir.Read("Windows/System32/Drivers/record.txt"));
    ExpectKept(left);
}

// The names tried are bounded: past them the write fails, the file and the leftovers as they were.
TEST_F(WriteBeneathTest, AWriteWhoseNamesAreAllTakenFailsAndChangesNothing)
{
    const std::vector<std::string> left = LeaveNextNames(1000);
    std::string newName;
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), Write("two", newName));
    EXPECT_EQ("", newName) << "fill was called";
    EXPECT_EQ("one", dir.Read("Windows/System32/Drivers/record.txt"));
    ExpectKept(left);
}

} // namespace
