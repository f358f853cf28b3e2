/*
 * Tests the process and module census against winmodel, a modelled Windows in which each test sets
 * up processes, modules and failing calls. The fixture resets the model before each test and
 * afterwards requires every handle opened to be closed, with no bad close. The tests cover how
 * FindProcessesByName matches names, that results are appended, failed snapshots, GetProcessById
 * and GetModuleList.
 */
#include <gtest/gtest.h>
#include <tlhelp32.h>
#include <winmodel.h>

#include "ProcessCensus.h"

namespace {

class CensusTest : public ::testing::Test {
protected:
    void SetUp() override { winmodel::Reset(); }
    void TearDown() override
    {
        EXPECT_TRUE(winmodel::OpenHandles().empty()) << "a census call left a handle open";
        EXPECT_TRUE(winmodel::BadCloses().empty());
    }
};

struct NameCase {
    const char16_t* exe;
    bool matches;
};

TEST_F(CensusTest, FindProcessesByNameComparesWholeBareNamesFoldingOnlyAsciiLetters)
{
    // A match needs the whole name after the last backslash, with only ASCII A to Z folded; a
    // trailing space, a suffix or a trailing backslash each break it.
    const NameCase cases[] = {
        {u"lsass.exe", true},
        {u"LSASS.EXE", true},
        {u"C:\\WINDOWS\\system32\\lsass.exe", true},
        {u"\\lsass.exe", true},
        {u"lsass.exe.bak", false},
        {u"xlsass.exe", false},
        {u"lsass.exe ", false},
        {u"lsass", false},
        {u"lsass.exe\\", false},
        {u"l\u0053ass.exe", true},  // 'S' is ASCII
        {u"l\u017Fass.exe", false}, // long s folds to 's' only outside the C locale
        {u"\uFF4Csass.exe", false}, // full-width l
        {u"", false},
    };
    // Process ids run from 100 upward in table order, so the expected list is also in snapshot
    // order.
    DWORD pid = 100;
    for (const NameCase& c : cases)
        winmodel::AddProcess(pid++, 4, c.exe);

    std::vector<ProcessEntry> list;
    ASSERT_TRUE(FindProcessesByName(list, TEXT("lsass.exe")));

    std::vector<std::u16string> found;
    for (const ProcessEntry& entry : list)
        found.push_back(entry.strExeName);
    std::vector<std::u16string> expected;
    for (const NameCase& c : cases) {
        if (c.matches)
            expected.push_back(c.exe);
    }
    // strExeName keeps the full path as the snapshot gave it.
    EXPECT_EQ(expected, found) << "the full exe name is kept, in snapshot order";
}

TEST_F(CensusTest, FindProcessesByNameAppendsAndNeverEmptiesTheList)
{
    winmodel::AddProcess(8, 4, u"services.exe");
    winmodel::AddProcess(9, 8, u"svchost.exe");
    winmodel::AddProcess(10, 8, u"SERVICES.EXE");

    // One earlier entry, then two calls that each append pids 8 and 10 while svchost.exe is
    // skipped, give five entries.
    std::vector<ProcessEntry> list = {{1, 0, TEXT("earlier")}};
    ASSERT_TRUE(FindProcessesByName(list, TEXT("services.exe")));
    ASSERT_TRUE(FindProcessesByName(list, TEXT("services.exe")));
    ASSERT_EQ(5u, list.size());
    EXPECT_EQ(TEXT("earlier"), list[0].strExeName);
    const DWORD ids[] = {1, 8, 10, 8, 10};
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(ids[i], list[i].dwProcessId) << i;
    EXPECT_EQ(4u, list[1].dwParentProcessId);

    // No match still counts as a census: true, with the list unchanged.
    ASSERT_TRUE(FindProcessesByName(list, TEXT("lsass.exe"))) << "no match is still a census";
    EXPECT_EQ(5u, list.size());
}

TEST_F(CensusTest, FailedSnapshotsAndUnreadableFirstEntries)
{
    winmodel::AddProcess(8, 4, u"lsass.exe");
    std::vector<ProcessEntry> list = {{1, 0, TEXT("earlier")}};
    ProcessEntry entry = {77, 66, TEXT("unchanged")};

    // In these tests the second argument picks which call of that name fails, counted from the
    // reset: the first snapshot fails for FindProcessesByName and the second for GetProcessById.
    winmodel::FailCall("CreateToolhelp32Snapshot", 1);
    EXPECT_FALSE(FindProcessesByName(list, TEXT("lsass.exe")));
    winmodel::FailCall("CreateToolhelp32Snapshot", 2);
    EXPECT_FALSE(GetProcessById(8, entry));

    winmodel::FailCall("Process32FirstW", 1);
    // The snapshot here is the third one and succeeds; only reading its first entry fails.
    EXPECT_TRUE(FindProcessesByName(list, TEXT("lsass.exe")))
        << "an unreadable first entry is an empty snapshot";
    winmodel::FailCall("Process32FirstW", 2);
    EXPECT_FALSE(GetProcessById(8, entry));

    EXPECT_EQ(1u, list.size());
    // A failed lookup leaves entry as it was.
    EXPECT_EQ(77u, entry.dwProcessId);
    EXPECT_EQ(66u, entry.dwParentProcessId);
    EXPECT_EQ(TEXT("unchanged"), entry.strExeName);
    // Only the third and fourth snapshots were made, so exactly two handles needed closing.
    EXPECT_EQ(2u, winmodel::CallsNamed("CloseHandle").size()) << "both snapshots that were made are closed";
}

TEST_F(CensusTest, GetProcessByIdTakesTheFirstMatchWhole)
{
    winmodel::AddProcess(4, 0, u"System");
    winmodel::AddProcess(600, 4, u"C:\\WINDOWS\\system32\\winlogon.exe");
    // A second process with id 600 is never reached, because the first match is taken whole.
    winmodel::AddProcess(600, 5, u"second.exe");

    ProcessEntry entry = {1, 2, TEXT("old")};
    ASSERT_TRUE(GetProcessById(600, entry));
    EXPECT_EQ(600u, entry.dwProcessId);
    EXPECT_EQ(4u, entry.dwParentProcessId);
    EXPECT_EQ(TEXT("C:\\WINDOWS\\system32\\winlogon.exe"), entry.strExeName);

    ProcessEntry untouched = {1, 2, TEXT("old")};
    EXPECT_FALSE(GetProcessById(601, untouched));
    EXPECT_EQ(1u, untouched.dwProcessId);
    EXPECT_EQ(2u, untouched.dwParentProcessId);
    EXPECT_EQ(TEXT("old"), untouched.strExeName);
}

TEST_F(CensusTest, GetModuleListAppendsInOrderAndClosesTheSnapshot)
{
    winmodel::Process& services = winmodel::AddProcess(700, 600, u"services.exe");
    services.modules = {{u"services.exe", 0x01000000, 0x1C000},
                        {u"kernel32.dll.aslr", 0x10000000, 0x8000},
                        {u"ntdll.dll", 0x7C900000, 0xAF000}};

    std::vector<ModuleEntry> list = {{1, 2, TEXT("earlier")}};
    // The snapshot handle is handed to GetModuleList, and the fixture's teardown checks that it
    // gets closed.
    ASSERT_TRUE(GetModuleList(list, ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 700)));
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ(TEXT("earlier"), list[0].strModuleName);
    // list[2] holds the second module, because list[0] was there before the call.
    EXPECT_EQ(0x10000000u, list[2].dwModuleBase);
    EXPECT_EQ(0x8000u, list[2].dwModuleSize);
    EXPECT_EQ(TEXT("kernel32.dll.aslr"), list[2].strModuleName);
    EXPECT_EQ(TEXT("ntdll.dll"), list[3].strModuleName);
}

TEST_F(CensusTest, GetModuleListOnAnEmptyOrUnreadableSnapshot)
{
    winmodel::Process& process = winmodel::AddProcess(700, 600, u"services.exe");
    std::vector<ModuleEntry> list;
    EXPECT_TRUE(GetModuleList(list, ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 700)));

    process.modules = {{u"ntdll.dll", 0x7C900000, 0xAF000}};
    // The module list now has an entry, but the failing first-entry read makes this snapshot look
    // empty; the result is still true and the list stays empty.
    winmodel::FailCall("Module32FirstW", 2); // the first call met the empty snapshot
    EXPECT_TRUE(GetModuleList(list, ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 700)));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(2u, winmodel::CallsNamed("CloseHandle").size());
}

} // namespace
