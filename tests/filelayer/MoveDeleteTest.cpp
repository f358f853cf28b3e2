/*
 * Tests the file layer's MoveFileExW and DeleteFileW on a temporary host directory: paths match
 * whatever their case, a rename never replaces an existing target, failures set the Win32 error
 * for the part that is missing, and deletes refuse directories and read-only files. Each test
 * starts with winmodel reset and Drivers/x.sys holding "worm". winmodel's record of calls lets
 * tests check the texts passed and the result. Two tests call winmodel::detail helpers directly to
 * check that the host-level rename and its link fallback refuse an existing target.
 */
#include <windows.h>
#include <winmodel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include <sys/stat.h>

#include "MoveDelete.h"
#include "TempDir.h"

namespace {

class MoveDeleteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winmodel::Reset();
        dir.MakeDir("Drivers");
        dir.Write("Drivers/x.sys", "worm");
    }

    TempDir dir;
};

TEST_F(MoveDeleteTest, RenamesWithinTheDirectory)
{
    // The source is spelt in another case than the file on disk, so success shows that lookup
    // ignores case; the recorded texts keep the caller's spelling, not the resolved one.
    EXPECT_TRUE(MoveFileExW(dir.Win("drivers/X.SYS").c_str(), dir.Win("Drivers/x.sys.qelbackup").c_str(), 0));
    EXPECT_FALSE(dir.Exists("Drivers/x.sys"));
    EXPECT_EQ(dir.Read("Drivers/x.sys.qelbackup"), "worm");
    const auto calls = winmodel::CallsNamed("MoveFileExW");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texts,
              (std::vector<std::u16string>{dir.Win("drivers/X.SYS"), dir.Win("Drivers/x.sys.qelbackup")}));
    // The recorded result is the BOOL returned, so 1 means TRUE.
    EXPECT_EQ(calls[0].result, 1u);
}

TEST_F(MoveDeleteTest, NeverReplacesAnExistingFileInAnyCase)
{
    dir.Write("Drivers/x.sys.qelbackup", "earlier");
    dir.Write("Drivers/y.sys", "other");
    // An upper-case backup already exists, so the lower-case target named below must collide with
    // it.
    dir.Write("Drivers/Y.SYS.QELBACKUP", "earlier too");
    EXPECT_FALSE(
        MoveFileExW(dir.Win("Drivers/x.sys").c_str(), dir.Win("Drivers/x.sys.qelbackup").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // On Windows the target exists whatever the case it is spelt in.
    EXPECT_FALSE(
        MoveFileExW(dir.Win("Drivers/y.sys").c_str(), dir.Win("Drivers/y.sys.qelbackup").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    EXPECT_EQ(dir.Read("Drivers/x.sys"), "worm");
    EXPECT_EQ(dir.Read("Drivers/x.sys.qelbackup"), "earlier");
    EXPECT_EQ(dir.Read("Drivers/y.sys"), "other");
    EXPECT_EQ(dir.Read("Drivers/Y.SYS.QELBACKUP"), "earlier too");
}

TEST_F(MoveDeleteTest, ANewNameKeepsTheCaseGiven)
{
    // The directory part DRIVERS resolves to Drivers, but the new file name is created exactly as
    // written, X.Sys.QelBackup.
    EXPECT_TRUE(MoveFileExW(dir.Win("Drivers/x.sys").c_str(), dir.Win("DRIVERS/X.Sys.QelBackup").c_str(), 0));
    EXPECT_EQ(dir.Read("Drivers/X.Sys.QelBackup"), "worm");
}

TEST_F(MoveDeleteTest, FailsWithTheErrorOfWhatIsMissing)
{
    EXPECT_FALSE(
        MoveFileExW(dir.Win("Drivers/gone.sys").c_str(), dir.Win("Drivers/gone.sys.qelbackup").c_str(), 0));
    // A missing source gives ERROR_FILE_NOT_FOUND, while a missing target directory gives
    // ERROR_PATH_NOT_FOUND; neither moves x.sys.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(MoveFileExW(dir.Win("Drivers/x.sys").c_str(), dir.Win("Nowhere/x.sys").c_str(), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(dir.Read("Drivers/x.sys"), "worm");

    // FailCall makes this MoveFileExW fail even though both paths are valid, and the source must
    // still be there afterwards.
    winmodel::FailCall("MoveFileExW");
    EXPECT_FALSE(
        MoveFileExW(dir.Win("Drivers/x.sys").c_str(), dir.Win("Drivers/x.sys.qelbackup").c_str(), 0));
    EXPECT_TRUE(dir.Exists("Drivers/x.sys"));
}

// Two renames race for one target: exactly one wins and nothing is lost. A check followed
// by a rename lets both through now and then, and the first file is gone.
TEST_F(MoveDeleteTest, TheRefusalHasNoWindowBetweenCheckAndRename)
{
    const std::string target = dir.Host("Drivers/race.qelbackup");
    // A race between a check and a rename shows only now and then, so the race is repeated 200
    // times.
    for (int round = 0; round < 200; ++round) {
        dir.Write("Drivers/one", "one");
        dir.Write("Drivers/two", "two");
        int results[2] = {-1, -1};
        // Both threads start together, so that the two calls overlap as closely as they can.
        std::atomic<int> ready{0};
        auto rename = [&](int which, const char* name) {
            ready.fetch_add(1);
            // Spin until both threads have arrived, so neither rename starts well ahead of the
            // other.
            while (ready.load() < 2) {
            }
            // RenameNoReplace returns 0 on success or an errno value, which is how the asserts
            // below read it.
            results[which] = winmodel::detail::RenameNoReplace(dir.Host(name), target);
        };
        std::thread first(rename, 0, "Drivers/one");
        std::thread second(rename, 1, "Drivers/two");
        first.join();
        second.join();
        // Exactly one of the two results may be 0; two winners would mean one file overwrote the
        // other.
        ASSERT_EQ((results[0] == 0) + (results[1] == 0), 1) << "round " << round;
        const int loser = results[0] == 0 ? 1 : 0;
        ASSERT_EQ(results[loser], EEXIST);
        ASSERT_EQ(dir.Read(loser == 0 ? "Drivers/one" : "Drivers/two"), loser == 0 ? "one" : "two");
        // The target and the loser's untouched file are removed, so the next round starts with
        // neither.
        std::filesystem::remove(target);
        std::filesystem::remove(dir.Host(loser == 0 ? "Drivers/one" : "Drivers/two"));
    }
}

TEST_F(MoveDeleteTest, TheLinkFallbackRefusesAnExistingTargetToo)
{
    dir.Write("Drivers/taken", "taken");
    // With the target taken, LinkThenUnlink fails with EEXIST and leaves both files as they were;
    // with a free target it returns 0 and the source name is gone.
    EXPECT_EQ(winmodel::detail::LinkThenUnlink(dir.Host("Drivers/x.sys"), dir.Host("Drivers/taken")), EEXIST);
    EXPECT_EQ(dir.Read("Drivers/x.sys"), "worm");
    EXPECT_EQ(dir.Read("Drivers/taken"), "taken");

    EXPECT_EQ(winmodel::detail::LinkThenUnlink(dir.Host("Drivers/x.sys"), dir.Host("Drivers/free")), 0);
    EXPECT_FALSE(dir.Exists("Drivers/x.sys"));
    EXPECT_EQ(dir.Read("Drivers/free"), "worm");
}

TEST_F(MoveDeleteTest, DeletesFilesButNotDirectories)
{
    EXPECT_TRUE(DeleteFileW(dir.Win("DRIVERS/X.sys").c_str()));
    EXPECT_FALSE(dir.Exists("Drivers/x.sys"));

    EXPECT_FALSE(DeleteFileW(dir.Win("Drivers/x.sys").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // Deleting a directory fails with ERROR_ACCESS_DENIED rather than removing it.
    EXPECT_FALSE(DeleteFileW(dir.Win("Drivers").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(dir.Exists("Drivers"));
    // The record holds the first call's path as spelt, DRIVERS/X.sys, not the name found on disk.
    EXPECT_EQ(winmodel::CallsNamed("DeleteFileW").at(0).texts,
              std::vector<std::u16string>{dir.Win("DRIVERS/X.sys")});
}

// The listing calls such a file read-only, and Windows will not delete it; the layer
// decides from the mode, so that this holds for root too. A rename is allowed.
TEST_F(MoveDeleteTest, RefusesToDeleteAReadOnlyFile)
{
    ASSERT_EQ(::chmod(dir.Host("Drivers/x.sys").c_str(), 0444), 0);
    EXPECT_FALSE(DeleteFileW(dir.Win("Drivers/x.sys").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(dir.Read("Drivers/x.sys"), "worm");

    EXPECT_TRUE(MoveFileExW(dir.Win("Drivers/x.sys").c_str(), dir.Win("Drivers/x.sys.qelbackup").c_str(), 0));
    EXPECT_EQ(dir.Read("Drivers/x.sys.qelbackup"), "worm");
}

} // namespace
