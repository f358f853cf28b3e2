// Whole scan runs over a machine and a drivers directory: the closing lines follow both
// found flags, and a drivers path too long for the expansion buffer is not swept.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <stdlib.h>

#include <winmodel.h>

#include "DriverFixtures.h"
#include "RecordingInteractive.h"
#include "TempDir.h"
#include "VirusKiller.h"
#include "SystemRoot.h"

namespace {

// Expected log lines, each ending in CR LF. The case tables pair the first two with removals that
// succeed, the two failed forms with removals that cannot happen, and the last with a run that
// sets neither flag.
const WString kLiveLine = TEXT("发现病毒活体:清除病毒活体成功！\r\n");
const WString kFileLine = TEXT("发现病毒文件:清除病毒文件成功！\r\n");
const WString kLiveFailed = TEXT("发现病毒活体:清除病毒活体失败！\r\n");
const WString kFileFailed = TEXT("发现病毒文件:清除病毒文件失败！\r\n");
const WString kAllClear = TEXT("扫描完成，本次扫描没有发现病毒！\r\n");

class WholeRunTest : public ::testing::Test {
protected:
    // Resets the model to a small tree whose only lsass.exe has winlogon.exe (600) as parent,
    // recreates an empty drivers directory in the temp tree and points the system root at it. Each
    // table case calls it again, so every case starts from a fresh model and empty recordings.
    void SetUp() override
    {
        winmodel::Reset();
        winmodel::AddProcess(4, 0, u"System");
        winmodel::AddProcess(600, 4, u"winlogon.exe");
        winmodel::AddProcess(650, 600, u"services.exe");
        winmodel::AddProcess(660, 600, u"lsass.exe");
        m_interactive.m_logs.clear();
        m_interactive.m_statuses.clear();
        // Removing the tree first drops any x.sys left by an earlier case, so a case without an
        // infected driver really has none.
        std::filesystem::remove_all(m_tree.Host("Windows"));
        std::filesystem::create_directories(m_tree.Host("Windows/System32/Drivers"));
        SetSystemRoot(m_tree.Host("Windows"));
    }
    void TearDown() override { ClearSystemRoot(); }

    // A second lsass.exe whose parent is services.exe (650) rather than winlogon.exe; the cases
    // expect it alone to set m_bVirusFound.
    void AddCounterfeitLsass() { winmodel::AddProcess(720, 650, u"lsass.exe"); }
    void AddInfectedDriver() const
    {
        // Writes an infected image as x.sys in the drivers directory, where the directory sweep
        // should find it.
        pe::SaveFile(m_tree.Host("Windows/System32/Drivers/x.sys"), InfectedWriter().Build());
    }

    // The killer is built anew for every run, and its flags are copied out before it goes out of
    // scope.
    void Run()
    {
        CVirusKiller killer(&m_interactive);
        RunScan(killer);
        m_bVirusFound = killer.m_bVirusFound;
        m_bVirusFileFound = killer.m_bVirusFileFound;
    }

    TempDir m_tree;
    CRecordingInteractive m_interactive;
    bool m_bVirusFound = false;
    bool m_bVirusFileFound = false;
};

TEST_F(WholeRunTest, TheAllClearLineNeedsBothFlagsClear)
{
    struct Case {
        const char* name;
        bool liveVirus;
        bool infectedDriver;
        bool removalFails; // the counterfeit can't be opened, the driver neither renamed nor deleted
        std::vector<WString> log;
    };
    const Case cases[] = {
        {"nothing", false, false, false, {kAllClear}},
        {"live virus only", true, false, false, {kLiveLine}},
        {"worm driver only", false, true, false, {kFileLine}},
        {"both", true, true, false, {kLiveLine, kFileLine}},
        {"both, neither removed", true, true, true, {kLiveFailed, kFileFailed}},
        {"live virus only, not removed", true, false, true, {kLiveFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.liveVirus)
            AddCounterfeitLsass();
        if (c.infectedDriver)
            AddInfectedDriver();
        // Failing these three calls makes every removal fail, so the flags still follow what was
        // found while the log switches to the failed forms of the lines.
        if (c.removalFails) {
            winmodel::FailCall("OpenProcess");
            winmodel::FailCall("MoveFileExW");
            winmodel::FailCall("DeleteFileW");
        }
        Run();
        EXPECT_EQ(m_bVirusFound, c.liveVirus);
        EXPECT_EQ(m_bVirusFileFound, c.infectedDriver);
        EXPECT_EQ(m_interactive.m_logs, c.log);
    }
}

// The expansion is given 1023 characters of the 1024-character buffer; a drivers path of
// 1022 characters fits with its zero, a longer one would be cut and is not swept.
TEST_F(WholeRunTest, ADriversPathLongerThanTheBufferIsNotSwept)
{
    const WString drivers = TEXT("\\System32\\Drivers");
    struct Case {
        size_t systemRootLength;
        bool swept;
    };
    // The drivers suffix has 17 characters, so the first case gives a 1005-character root and a
    // 1022-character expanded path, which fits with its zero. The second case gives 1023
    // characters, one past what the buffer takes.
    const Case cases[] = {
        {1022 - drivers.size(), true},
        {1023 - drivers.size(), false},
        {1100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemRootLength);
        SetUp();
        AddInfectedDriver(); // in the real tree, which a cut path would not name anyway
        // "C:\\" is three characters, hence the minus 3, so the root has exactly systemRootLength
        // characters.
        const std::string systemRoot = "C:\\" + std::string(c.systemRootLength - 3, 'W');
        // Overrides the root that SetUp set. The infected driver stays in the temp tree, so even a
        // swept path finds nothing and every case ends with the all-clear line.
        SetSystemRoot(systemRoot);
        Run();

        const std::vector<winmodel::Call> expansions = winmodel::CallsNamed("ExpandEnvironmentStringsW");
        ASSERT_EQ(expansions.size(), 1u);
        EXPECT_EQ(expansions[0].texts.at(0), u"%SystemRoot%\\System32\\Drivers");
        // The second argument is the buffer size the expansion is given.
        EXPECT_EQ(expansions[0].args.at(1), 1023u) << "the size given, in characters";
        const std::vector<winmodel::Call> listings = winmodel::CallsNamed("FindFirstFileW");
        if (c.swept) {
            ASSERT_EQ(listings.size(), 1u);
            // The listing pattern is the full expanded path with \* appended.
            EXPECT_EQ(listings[0].texts.at(0), Wide(systemRoot) + drivers + TEXT("\\*"));
        } else {
            EXPECT_TRUE(listings.empty()) << "a cut path was listed";
        }
        EXPECT_TRUE(m_interactive.m_statuses.empty());
        EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kAllClear});
    }
}

} // namespace
