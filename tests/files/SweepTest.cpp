// The drivers directory sweep over a temporary Windows-like tree: what is shown, judged,
// quarantined or deleted, and what the log gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <stdlib.h>
#include <sys/stat.h>

#include <winmodel.h>

#include "DriverFixtures.h"
#include "RecordingInteractive.h"
#include "TempDir.h"
#include "VirusKiller.h"
#include "SystemRoot.h"

namespace {

// The one log line expected when infected files were found and all were removed; kFileFailedLine
// is the line expected when any of them stayed.
const WString kFileLine = TEXT("发现病毒文件:清除病毒文件成功！\r\n");
const WString kFileFailedLine = TEXT("发现病毒文件:清除病毒文件失败！\r\n");

class SweepTest : public ::testing::Test {
protected:
    // The killer lives in an optional and is built after the system root is set, so TearDown and
    // the case loop below can destroy and rebuild it.
    void SetUp() override
    {
        winmodel::Reset();
        std::filesystem::create_directories(m_tree.Host("Windows/System32/Drivers"));
        SetSystemRoot(m_tree.Host("Windows"));
        m_killer.emplace(&m_interactive);
    }
    void TearDown() override
    {
        // Resetting the killer first means the open-handle check runs after the killer has been
        // destroyed.
        m_killer.reset();
        ClearSystemRoot();
        EXPECT_TRUE(winmodel::OpenHandles().empty());
        EXPECT_TRUE(winmodel::BadCloses().empty());
    }

    std::string Driver(const std::string& name) const
    {
        return m_tree.Host("Windows/System32/Drivers/" + name);
    }
    // The path as the sweep builds it: the expanded directory, a backslash, the name.
    WString SweptPath(const std::string& name) const
    {
        return Wide(m_tree.Host("Windows")) + TEXT("\\System32\\Drivers\\") + Wide(name);
    }
    // The status text the sweep shows for a file: the fixed prefix, a space, then the swept path.
    WString Status(const std::string& name) const { return TEXT("扫描文件 ") + SweptPath(name); }

    void Sweep() { m_killer->CleanVirusFiles(); }

    TempDir m_tree;
    CRecordingInteractive m_interactive;
    std::optional<CVirusKiller> m_killer;
};

TEST_F(SweepTest, QuarantinesAnInfectedFileUnderItsSuffix)
{
    const pe::Bytes infected = InfectedWriter().Build();
    pe::SaveFile(Driver("x.sys"), infected);

    Sweep();

    EXPECT_FALSE(FileExists(Driver("x.sys")));
    ASSERT_TRUE(FileExists(Driver("x.sys.qelbackup")));
    // The bytes under the new name must equal the original ones: quarantine is a rename, not a
    // rewrite.
    EXPECT_EQ(ReadBytes(Driver("x.sys.qelbackup")), infected);
    EXPECT_TRUE(m_killer->m_bVirusFileFound);
    EXPECT_EQ(m_interactive.m_statuses, std::vector<WString>{Status("x.sys")});
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kFileLine});
}

// A name that is not UTF-8 (here Latin-1) is listed, shown, judged and renamed under its
// own bytes.
TEST_F(SweepTest, QuarantinesAFileWhoseNameIsNotUtf8UnderItsOwnBytes)
{
    // \xE9 stands alone here and is not valid UTF-8. The literal is split so that the hex escape
    // does not swallow the following 'a', which is also a hex digit.
    const std::string name = "r\xE9"
                             "altek.sys";
    const pe::Bytes infected = InfectedWriter().Build();
    pe::SaveFile(Driver(name), infected);

    Sweep();

    EXPECT_FALSE(FileExists(Driver(name)));
    ASSERT_TRUE(FileExists(Driver(name + ".qelbackup")));
    EXPECT_EQ(ReadBytes(Driver(name + ".qelbackup")), infected);
    EXPECT_EQ(m_interactive.m_statuses, std::vector<WString>{Status(name)});
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kFileLine});
}

TEST_F(SweepTest, DeletesWhenTheQuarantineNameIsTaken)
{
    const pe::Bytes earlier = pe::AsciiBytes("quarantined by an earlier run");
    pe::SaveFile(Driver("x.sys"), InfectedWriter().Build());
    pe::SaveFile(Driver("x.sys.qelbackup"), earlier);

    Sweep();

    // The rename is refused because the target already exists, so the infected file is deleted
    // instead and the earlier quarantine keeps its bytes.
    EXPECT_FALSE(FileExists(Driver("x.sys")));
    EXPECT_EQ(ReadBytes(Driver("x.sys.qelbackup")), earlier);
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kFileLine});
    // The file already quarantined was shown too, and judged by its name alone.
    EXPECT_EQ(m_interactive.m_statuses.size(), 2u);
}

TEST_F(SweepTest, FileThatCanBeNeitherMovedNorDeletedCountsAndTheLineSaysItFailed)
{
    const pe::Bytes infected = InfectedWriter().Build();
    pe::SaveFile(Driver("x.sys"), infected);
    // Both removal paths fail every time, so x.sys keeps its bytes and the log line reports
    // failure, while the file still counts as found.
    winmodel::FailCall("MoveFileExW");
    winmodel::FailCall("DeleteFileW");

    Sweep();

    EXPECT_EQ(ReadBytes(Driver("x.sys")), infected);
    EXPECT_FALSE(FileExists(Driver("x.sys.qelbackup")));
    EXPECT_TRUE(m_killer->m_bVirusFileFound);
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kFileFailedLine});
    // The same calls as a removal that succeeds: one rename, one delete, nothing more.
    ASSERT_EQ(winmodel::CallsNamed("MoveFileExW").size(), 1u);
    // The last recorded argument of MoveFileExW is its flags, which must be zero: an existing
    // target is never replaced.
    EXPECT_EQ(winmodel::CallsNamed("MoveFileExW")[0].args.back(), 0u);
    ASSERT_EQ(winmodel::CallsNamed("DeleteFileW").size(), 1u);
    // The delete is tried on the path the sweep built, not on the quarantine name.
    EXPECT_EQ(winmodel::CallsNamed("DeleteFileW")[0].texts.at(0), SweptPath("x.sys"));
}

// One file left behind makes the line a failure, whichever of the files it was; a rename
// refused and a delete that succeeds is a removal.
TEST_F(SweepTest, TheFileLineFailsWhenAnyInfectedFileStays)
{
    // moveFailsAt and deleteFailsAt count calls of their own kind from one. The "last" row lets
    // two renames succeed, fails the third, and then fails the first and only delete.
    struct Case {
        const char* name;
        unsigned moveFailsAt; // 0: none; else the nth rename fails
        unsigned deleteFailsAt;
        WString line;
    };
    const Case cases[] = {
        {"all renamed", 0, 0, kFileLine},
        {"first rename refused, deleted", 1, 0, kFileLine},
        {"first neither renamed nor deleted", 1, 1, kFileFailedLine},
        {"last neither renamed nor deleted", 3, 1, kFileFailedLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case reuses the fixture: TearDown checks and releases the previous run, the tree is
        // wiped and the logs cleared, and SetUp rebuilds the root and the killer over a fresh call
        // model.
        TearDown();
        std::filesystem::remove_all(m_tree.Host("Windows"));
        m_interactive.m_logs.clear();
        SetUp();
        for (const char* name : {"a.sys", "b.sys", "c.sys"})
            pe::SaveFile(Driver(name), InfectedWriter().Build());
        if (c.moveFailsAt != 0)
            winmodel::FailCall("MoveFileExW", c.moveFailsAt);
        if (c.deleteFailsAt != 0)
            winmodel::FailCall("DeleteFileW", c.deleteFailsAt);

        Sweep();

        EXPECT_TRUE(m_killer->m_bVirusFileFound);
        EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{c.line});
        // Every file gets a rename attempt even after an earlier one fails, so one failure does
        // not stop the sweep.
        EXPECT_EQ(winmodel::CallsNamed("MoveFileExW").size(), 3u);
    }
}

TEST_F(SweepTest, ThreeInfectedFilesGiveOneLine)
{
    for (const char* name : {"a.sys", "b.sys", "c.sys"})
        pe::SaveFile(Driver(name), InfectedWriter().Build());

    Sweep();

    for (const char* name : {"a.sys", "b.sys", "c.sys"}) {
        EXPECT_FALSE(FileExists(Driver(name))) << name;
        EXPECT_TRUE(FileExists(Driver(std::string(name) + ".qelbackup"))) << name;
    }
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kFileLine});
    // No quarantined file gets a second suffix, whether the walk meets it or not.
    for (const auto& entry : std::filesystem::directory_iterator(Driver("")))
        EXPECT_EQ(entry.path().string().find(".qelbackup.qelbackup"), std::string::npos);
}

TEST_F(SweepTest, SubdirectoriesAreNotEntered)
{
    std::filesystem::create_directories(Driver("etc"));
    pe::SaveFile(Driver("etc/hosts.sys"), InfectedWriter().Build());
    // The default image is not judged infected, so clean.sys is shown but kept.
    pe::SaveFile(Driver("clean.sys"), pe::PeWriter().Build());

    Sweep();

    EXPECT_TRUE(FileExists(Driver("etc/hosts.sys")));
    // Only clean.sys is shown: the etc directory is neither shown nor entered.
    EXPECT_EQ(m_interactive.m_statuses, std::vector<WString>{Status("clean.sys")});
    EXPECT_TRUE(m_interactive.m_logs.empty());
    EXPECT_FALSE(m_killer->m_bVirusFileFound);
}

TEST_F(SweepTest, ShowsEveryFileAndEndsOnTheLast)
{
    // Files with other extensions, with no extension and with the quarantine suffix are all shown,
    // since the status comes before any judgement by name.
    const std::vector<std::string> names = {"one.sys", "two.dat", "three", "four.sys.qelbackup"};
    for (const std::string& name : names)
        pe::SaveFile(Driver(name), pe::PeWriter().Build());

    Sweep();

    std::vector<WString> expected;
    for (const std::string& name : names)
        expected.push_back(Status(name));
    std::vector<WString> shown = m_interactive.m_statuses;
    ASSERT_EQ(shown.size(), expected.size());
    // Listing order is the file system's; nothing is shown after the last file.
    EXPECT_TRUE(std::is_permutation(shown.begin(), shown.end(), expected.begin()));
    const std::vector<winmodel::Call> calls = winmodel::Calls();
    ASSERT_FALSE(calls.empty());
    // Closing the listing handle is the run's last call, so no file is opened after the walk ends.
    EXPECT_EQ(calls.back().name, "FindClose");
    EXPECT_TRUE(m_interactive.m_logs.empty());
}

TEST_F(SweepTest, EmptyDirectoryGivesNothing)
{
    // A subdirectory is the only entry, so the listing succeeds yet no file is shown, and its
    // handle is still closed exactly once.
    std::filesystem::create_directories(Driver("only_a_subdirectory"));

    Sweep();

    EXPECT_TRUE(m_interactive.m_statuses.empty());
    EXPECT_TRUE(m_interactive.m_logs.empty());
    EXPECT_EQ(winmodel::CallsNamed("FindClose").size(), 1u);
}

TEST_F(SweepTest, CleanFileKeepsNameBytesAndTime)
{
    // Only the certificate's signer differs from the infected image, so this file fails the
    // certificate check.
    const pe::Bytes clean =
        InfectedWriter().Certificate(pe::CertificateTable(CertificatePayload("Another Vendor Inc"))).Build();
    pe::SaveFile(Driver("clean.sys"), clean);
    // The modification time is compared down to the nanosecond, because judging a clean file must
    // not write to it.
    struct stat before {};
    ASSERT_EQ(::stat(Driver("clean.sys").c_str(), &before), 0);

    Sweep();

    struct stat after {};
    ASSERT_EQ(::stat(Driver("clean.sys").c_str(), &after), 0);
    EXPECT_EQ(ReadBytes(Driver("clean.sys")), clean);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(winmodel::CallsNamed("MoveFileExW").empty());
    EXPECT_TRUE(winmodel::CallsNamed("DeleteFileW").empty());
    EXPECT_TRUE(m_interactive.m_logs.empty());
}

// What phase 2 found never produces the file line.
TEST_F(SweepTest, LiveVirusFlagAloneLogsNoFileLine)
{
    pe::SaveFile(Driver("clean.sys"), pe::PeWriter().Build());
    // The flag is set by hand before the sweep. The file line depends only on what this sweep
    // finds on disk, so no line is written.
    m_killer->m_bVirusFound = true;

    Sweep();

    EXPECT_TRUE(m_interactive.m_logs.empty());
    EXPECT_TRUE(m_killer->m_bVirusFound);
}

// A template that can't be expanded or a directory that can't be listed: not a word.
class SweepFailureTest : public SweepTest {
protected:
    // Shared body: an infected x.sys must stay in place, with no status, no log, no found flag and
    // no FindClose, since no listing was ever opened.
    void SweepExpectingNothing()
    {
        pe::SaveFile(Driver("x.sys"), InfectedWriter().Build());
        Sweep();
        EXPECT_TRUE(m_interactive.m_statuses.empty());
        EXPECT_TRUE(m_interactive.m_logs.empty());
        EXPECT_FALSE(m_killer->m_bVirusFileFound);
        EXPECT_TRUE(FileExists(Driver("x.sys")));
        EXPECT_TRUE(winmodel::CallsNamed("FindClose").empty());
    }
};

TEST_F(SweepFailureTest, ExpansionFails)
{
    // Expanding the directory template fails, so the sweep never reaches the listing.
    winmodel::FailCall("ExpandEnvironmentStringsW");
    SweepExpectingNothing();
}

TEST_F(SweepFailureTest, ListingFails)
{
    winmodel::FailCall("FindFirstFileW");
    SweepExpectingNothing();
}

TEST_F(SweepFailureTest, NoSuchDirectory)
{
    // The root points at a directory that was never created, so there is nothing to list.
    SetSystemRoot(m_tree.Host("NoWindows"));
    SweepExpectingNothing();
}

} // namespace
