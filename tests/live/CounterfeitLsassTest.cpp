// Phase 1 and the first half of phase 2: lsass.exe processes judged by their parent.
#include "LiveFixture.h"

#include "LsassCensus.h"
#include "Utf8.h"

namespace {

// One parent check: whether the parent process was found, its executable name, and the verdict
// expected for that pair.
struct ParentCase {
    bool found;
    const char16_t* exeName;
    LsassParentVerdict verdict;
};

// The tests in their order: a missing parent, then services.exe, lsass.exe, winlogon.exe,
// wininit.exe, each an exact 16-bit substring search.
const ParentCase kParentCases[] = {
    {false, u"winlogon.exe", LsassParentVerdict::Counterfeit},
    {true, u"services.exe", LsassParentVerdict::Counterfeit},
    {true, u"lsass.exe", LsassParentVerdict::Counterfeit},
    {true, u"winlogon.exe", LsassParentVerdict::Genuine},
    {true, u"wininit.exe", LsassParentVerdict::Genuine},
    {true, u"explorer.exe", LsassParentVerdict::Neither},
    {true, u"", LsassParentVerdict::Neither},
    {true, u"Winlogon.exe", LsassParentVerdict::Neither},
    {true, u"WININIT.EXE", LsassParentVerdict::Neither},
    {true, u"Services.exe", LsassParentVerdict::Neither},
    {true, u"winlogon.ex", LsassParentVerdict::Neither},
    {true, u"C:\\WINDOWS\\system32\\winlogon.exe", LsassParentVerdict::Genuine},
    {true, u"winlogon.exe.bak", LsassParentVerdict::Genuine},
    {true, u"xlsass.exe", LsassParentVerdict::Counterfeit},
    {true, u"winlogon.exe lsass.exe", LsassParentVerdict::Counterfeit},
    {true, u"wininit.exe\\services.exe", LsassParentVerdict::Counterfeit},
    {true, u"lsass.exe.services.exe", LsassParentVerdict::Counterfeit},
};

TEST(JudgeLsassParentTest, FirstTestThatHoldsDecides)
{
    for (const ParentCase& c : kParentCases) {
        // The trace label marks a missing parent with " (gone)", since the name alone would not
        // show it.
        SCOPED_TRACE(ToUtf8(c.exeName) + (c.found ? "" : " (gone)"));
        EXPECT_EQ(JudgeLsassParent(c.found, c.exeName), c.verdict);
    }
}

struct Proc {
    DWORD pid;
    DWORD ppid;
    const char16_t* exe;
};

// One machine: extra processes, the pids expected to be terminated, and whether a live virus
// should be reported.
struct MachineCase {
    const char* name;
    std::vector<Proc>
        processes; // besides System, winlogon (608), wininit (500), services (652), explorer (1484)
    std::vector<DWORD> terminated;
    bool found;
};

// A counterfeit dies only if some lsass.exe with a genuine parent exists: "only counterfeits"
// terminates nothing. A parent pid absent from the model, 9999, counts as counterfeit. An
// explorer.exe parent is neither, so 750 survives. Collecting lsass.exe ignores case, since
// "LSASS.EXE" is genuine and "Lsass.Exe" dies. The parent check does not ignore case, so a
// "WinLogon.exe" parent leaves 720 alive.
const MachineCase kMachineCases[] = {
    {"no lsass.exe at all", {}, {}, false},
    {"genuine from wininit, counterfeit from services",
     {{700, 500, u"lsass.exe"}, {720, 652, u"lsass.exe"}},
     {720},
     true},
    {"only counterfeits: nothing is trusted",
     {{720, 652, u"lsass.exe"}, {730, 652, u"lsass.exe"}},
     {},
     false},
    {"started by the genuine lsass.exe", {{664, 608, u"lsass.exe"}, {740, 664, u"lsass.exe"}}, {740}, true},
    {"started by another program: neither", {{664, 608, u"lsass.exe"}, {750, 1484, u"lsass.exe"}}, {}, false},
    {"a capitalised winlogon is no genuine parent",
     {{609, 368, u"WinLogon.exe"}, {664, 609, u"lsass.exe"}, {720, 652, u"lsass.exe"}},
     {},
     false},
    {"parent has exited", {{664, 608, u"lsass.exe"}, {760, 9999, u"lsass.exe"}}, {760}, true},
    {"parent named by its full path",
     {{610, 368, u"\\SystemRoot\\System32\\winlogon.exe"},
      {664, 610, u"lsass.exe"},
      {720, 652, u"lsass.exe"}},
     {720},
     true},
    {"lsass.exe in the parent's name comes before winlogon.exe",
     {{611, 608, u"winlogon.exe-lsass.exe"}, {664, 608, u"lsass.exe"}, {770, 611, u"lsass.exe"}},
     {770},
     true},
    {"an lsass.exe in capitals is collected",
     {{664, 608, u"LSASS.EXE"}, {720, 652, u"Lsass.Exe"}},
     {720},
     true},
};

class CounterfeitLsassTest : public LiveFixture {
protected:
    // Parents 608 and 500 give a genuine verdict, services.exe a counterfeit one, and explorer.exe
    // (1484) neither. Pids 368 and 1424 are never added.
    static void AddSystemProcesses()
    {
        winmodel::AddProcess(4, 0, u"System");
        winmodel::AddProcess(608, 368, u"winlogon.exe");
        winmodel::AddProcess(500, 368, u"wininit.exe");
        winmodel::AddProcess(kServicesPid, 608, u"services.exe");
        winmodel::AddProcess(1484, 1424, u"explorer.exe");
    }
    void SetUp() override
    {
        LiveFixture::SetUp();
        AddSystemProcesses();
    }
};

TEST_F(CounterfeitLsassTest, CounterfeitsDieOnlyWhenAGenuineOneWasSeen)
{
    for (const MachineCase& c : kMachineCases) {
        SCOPED_TRACE(c.name);
        m_killer.reset(); // before Reset: it closes its token
        m_interactive.m_logs.clear();
        // Calling SetUp again resets the model and re-adds the system processes for each case.
        SetUp();
        for (const Proc& p : c.processes)
            winmodel::AddProcess(p.pid, p.ppid, p.exe);
        RunLivePhases();

        // Every process in the model is checked, so a stray termination of a system process fails
        // the case too.
        for (const winmodel::Process& process : winmodel::Processes()) {
            const bool terminated =
                std::find(c.terminated.begin(), c.terminated.end(), process.pid) != c.terminated.end();
            EXPECT_EQ(process.alive, !terminated) << process.pid;
            if (terminated) {
                EXPECT_EQ(process.exitCode, std::optional<DWORD>(0));
            }
        }
        EXPECT_EQ(m_killer->m_bVirusFound, c.found);
        // The log holds exactly one line when a live virus was found, and nothing otherwise.
        EXPECT_EQ(m_interactive.m_logs,
                  c.found ? std::vector<WString>{kLiveVirusLine} : std::vector<WString>{});
    }
}

TEST_F(CounterfeitLsassTest, EachCounterfeitIsOpenedForTerminateThenTerminatedWithZeroAndClosed)
{
    winmodel::AddProcess(720, kServicesPid, u"lsass.exe");
    winmodel::AddProcess(664, 608, u"lsass.exe");
    winmodel::AddProcess(740, 664, u"lsass.exe");
    RunLivePhases();

    // Only the calls on the counterfeits, in the order of the census.
    std::vector<winmodel::Call> actions;
    // Keeps each open and terminate, and a CloseHandle only when it directly follows a terminate,
    // so the close of each counterfeit's handle is kept and unrelated closes are dropped.
    for (const winmodel::Call& call : winmodel::Calls()) {
        if (call.name == "OpenProcess" || call.name == "TerminateProcess" ||
            (call.name == "CloseHandle" && !actions.empty() && actions.back().name == "TerminateProcess"))
            actions.push_back(call);
    }
    // Two counterfeits, 720 with services.exe as parent and 740 with the genuine 664 as parent,
    // each giving an open, a terminate and a close; 664 itself is never opened.
    ASSERT_EQ(actions.size(), 6u);
    for (size_t i = 0; i < 2; ++i) {
        const winmodel::Call& open = actions[3 * i];
        const winmodel::Call& terminate = actions[3 * i + 1];
        const winmodel::Call& close = actions[3 * i + 2];
        EXPECT_EQ(open.name, "OpenProcess");
        // Access 1 is PROCESS_TERMINATE, no inheritance, then the pid.
        EXPECT_EQ(open.args, (std::vector<std::uint64_t>{1, FALSE, i == 0 ? 720u : 740u}));
        EXPECT_EQ(terminate.name, "TerminateProcess");
        // The terminate uses the handle the open returned and exit code 0, and the close releases
        // that same handle.
        EXPECT_EQ(terminate.args, (std::vector<std::uint64_t>{open.result, 0}));
        EXPECT_EQ(close.args, (std::vector<std::uint64_t>{open.result}));
    }
    // All three lsass.exe entries stay in census order, with the genuine 664 second, between the
    // two counterfeits.
    ASSERT_EQ(m_killer->m_processes.size(), 3u);
    EXPECT_EQ(m_killer->m_processes[1].dwProcessId, 664u) << "terminated processes stay listed";
}

TEST_F(CounterfeitLsassTest, AFailedOpenStillCountsAsFoundAndTheNextIsTried)
{
    winmodel::AddProcess(664, 608, u"lsass.exe");
    winmodel::AddProcess(720, kServicesPid, u"lsass.exe");
    // 730 opens but its terminate fails, so it stays alive.
    winmodel::AddProcess(730, kServicesPid, u"lsass.exe").terminateFails = true;
    winmodel::AddProcess(740, kServicesPid, u"lsass.exe");
    // Makes the open of 720 fail.
    winmodel::FailCall("OpenProcess", 0, 720);
    RunLivePhases();

    EXPECT_TRUE(Alive(720));
    EXPECT_TRUE(Alive(730));
    EXPECT_FALSE(Alive(740));
    // 720, 730 and 740 are each opened once. The two terminates go to 730 and 740, because 720's
    // failed open skips its terminate.
    EXPECT_EQ(winmodel::CallsNamed("OpenProcess").size(), 3u) << "no retry";
    EXPECT_EQ(winmodel::CallsNamed("TerminateProcess").size(), 2u);
    EXPECT_TRUE(m_killer->m_bVirusFound);
    // A single line, in its failed form, even though 740 was terminated.
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kLiveVirusFailedLine});
}

// A counterfeit that stays alive, however, makes the line a failure; the others are
// still acted on, each with its one open, terminate and close.
TEST_F(CounterfeitLsassTest, TheLiveLineFailsWhenACounterfeitStays)
{
    struct Case {
        const char* name;
        bool openFails;
        bool terminateFails;
        WString line;
    };
    const Case cases[] = {
        {"both terminated", false, false, kLiveVirusLine},
        {"first not opened", true, false, kLiveVirusFailedLine},
        {"first not terminated", false, true, kLiveVirusFailedLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_killer.reset();
        m_interactive.m_logs.clear();
        SetUp();
        winmodel::AddProcess(664, 608, u"lsass.exe");
        winmodel::Process& first = winmodel::AddProcess(720, kServicesPid, u"lsass.exe");
        first.openFails = c.openFails;
        first.terminateFails = c.terminateFails;
        winmodel::AddProcess(740, kServicesPid, u"lsass.exe");
        RunLivePhases();
        EXPECT_EQ(Alive(720), c.openFails || c.terminateFails);
        EXPECT_FALSE(Alive(740));
        EXPECT_EQ(winmodel::CallsNamed("OpenProcess").size(), 2u);
        // A failed open skips the terminate, while a failed terminate still counts as a call.
        EXPECT_EQ(winmodel::CallsNamed("TerminateProcess").size(), c.openFails ? 1u : 2u);
        EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{c.line});
    }
}

TEST_F(CounterfeitLsassTest, TheOnlyCounterfeitUnopenedStillSetsTheFlag)
{
    winmodel::AddProcess(664, 608, u"lsass.exe");
    // The one counterfeit cannot be opened. It is still counted as found, and the log line takes
    // its failed form.
    winmodel::AddProcess(720, kServicesPid, u"lsass.exe").openFails = true;
    RunLivePhases();
    EXPECT_TRUE(Alive(720));
    EXPECT_TRUE(winmodel::CallsNamed("TerminateProcess").empty());
    EXPECT_TRUE(m_killer->m_bVirusFound);
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kLiveVirusFailedLine});
}

// Snapshots of one run: 1 the lsass.exe census, then one per parent lookup, then services.exe.
TEST_F(CounterfeitLsassTest, NoSnapshotForAParentLookupMakesACounterfeit)
{
    winmodel::AddProcess(664, 608, u"lsass.exe");
    winmodel::AddProcess(730, 1484, u"lsass.exe"); // would be neither
    // Snapshot 1 is the census, 2 is the lookup for 664's parent and 3 is the lookup for 730's
    // parent. Failing the third loses 730's parent, which judges it a counterfeit, and 664 being
    // genuine lets it die.
    winmodel::FailCall("CreateToolhelp32Snapshot", 3);
    RunLivePhases();
    EXPECT_FALSE(Alive(730));
    EXPECT_TRUE(Alive(664));
}

TEST_F(CounterfeitLsassTest, AFailedCensusLeavesTheListEmptyAndTheSecondHalfRuns)
{
    winmodel::AddProcess(664, 608, u"lsass.exe");
    winmodel::AddProcess(720, kServicesPid, u"lsass.exe");
    winmodel::Process& services = *winmodel::FindProcess(kServicesPid);
    // Gives services.exe a module and a thread for the second half to act on; 0x10001A40 lies
    // within the module's range of 0x10000000 to 0x1000B000.
    services.modules = {{u"kernel32.dll.aslr", 0x10000000, 0xB000}};
    services.AddThread(MakeThread(1212, 0x7FFDD000, 0x10001A40));
    m_killer = std::make_unique<CVirusKiller>(&m_interactive);
    // A stale entry, to show that the census clears the list even when its snapshot fails.
    m_killer->m_processes.push_back({1, 2, TEXT("stale.exe")});
    // Fails only the first snapshot, the census itself.
    winmodel::FailCall("CreateToolhelp32Snapshot", 1);
    RunLivePhases();

    EXPECT_TRUE(m_killer->m_processes.empty());
    EXPECT_TRUE(Alive(720));
    EXPECT_FALSE(ThreadAlive(kServicesPid, 1212));
    // With no census, 720 survives, yet the second half still kills thread 1212 in services.exe
    // and the one log line is the success form.
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kLiveVirusLine});
}

} // namespace
