/*
 * Runs whole scans of CVirusKiller on a modelled clean machine, recording its output in
 * CRecordingInteractive. A clean run must log only the all-clear line and leave every process
 * alive. The engine must hold SeDebugPrivilege from construction to destruction, and each run must
 * start from no findings. Each test checks winmodel's call log and open handles.
 */
#include <gtest/gtest.h>
#include <winmodel.h>

#include "RecordingInteractive.h"
#include "VirusKiller.h"

namespace {

// The exact line, with its CRLF, that a run finding nothing logs.
const WString kAllClear = TEXT("扫描完成，本次扫描没有发现病毒！\r\n");

bool DebugPrivilegeEnabled()
{
    // Reports whether the token's SeDebugPrivilege is enabled, or false when the token doesn't
    // hold it.
    for (const winmodel::Privilege& privilege : winmodel::TokenPrivileges()) {
        if (privilege.name == u"SeDebugPrivilege")
            return privilege.enabled;
    }
    return false;
}

bool AnyPrivilegeEnabled()
{
    for (const winmodel::Privilege& privilege : winmodel::TokenPrivileges()) {
        if (privilege.enabled)
            return true;
    }
    return false;
}

// A machine with nothing of the worm on it.
void AddCleanMachine()
{
    // Four processes and no worm: of these, only lsass.exe, pid 660, ends up in m_processes.
    winmodel::AddProcess(4, 0, u"System");
    winmodel::AddProcess(600, 4, u"winlogon.exe");
    winmodel::AddProcess(650, 600, u"services.exe").modules = {{u"services.exe", 0x1000000, 0x1C000},
                                                               {u"kernel32.dll", 0x7C800000, 0xF6000}};
    winmodel::AddProcess(660, 600, u"lsass.exe");
}

class ScanRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winmodel::Reset();
        AddCleanMachine();
    }
};

TEST_F(ScanRunTest, TheEngineHoldsTheDebugPrivilegeForItsLifetime)
{
    CRecordingInteractive interactive;
    {
        CVirusKiller killer(&interactive);
        const std::vector<winmodel::Call> lookups = winmodel::CallsNamed("LookupPrivilegeValueW");
        ASSERT_EQ(1u, lookups.size());
        // An empty system name looks the privilege up on the local machine.
        EXPECT_EQ((std::vector<std::u16string>{u"", u"SeDebugPrivilege"}), lookups[0].texts);

        const std::vector<winmodel::Call> opens = winmodel::CallsNamed("OpenProcessToken");
        ASSERT_EQ(1u, opens.size());
        EXPECT_EQ(static_cast<std::uint64_t>(TOKEN_ADJUST_PRIVILEGES), opens[0].args.at(1));

        const std::vector<winmodel::Call> adjusts = winmodel::CallsNamed("AdjustTokenPrivileges");
        ASSERT_EQ(1u, adjusts.size());
        EXPECT_EQ(FALSE, static_cast<BOOL>(adjusts[0].args.at(1))) << "enables, does not disable all";
        // Argument 3 is the buffer length: 16 bytes is a TOKEN_PRIVILEGES with one entry, a 4-byte
        // count plus an 8-byte LUID and 4-byte attributes.
        EXPECT_EQ(16u, adjusts[0].args.at(3));
        EXPECT_EQ(0u, adjusts[0].args.at(4)) << "no previous state asked for";
        EXPECT_EQ(0u, adjusts[0].args.at(5));
        EXPECT_TRUE(DebugPrivilegeEnabled());
        // After construction, the only handle left open is the token.
        EXPECT_EQ(1u, winmodel::OpenHandles().size()) << "only the token stays open";

        RunScan(killer);
        EXPECT_EQ(1u, winmodel::CallsNamed("AdjustTokenPrivileges").size()) << "a run adjusts nothing";
    }
    const std::vector<winmodel::Call> adjusts = winmodel::CallsNamed("AdjustTokenPrivileges");
    ASSERT_EQ(2u, adjusts.size());
    // Destruction disables all privileges with a second adjust on the same token handle.
    EXPECT_EQ(TRUE, static_cast<BOOL>(adjusts[1].args.at(1))) << "destruction disables every privilege";
    EXPECT_EQ(adjusts[0].args.at(0), adjusts[1].args.at(0)) << "on the same token";
    EXPECT_FALSE(AnyPrivilegeEnabled());

    std::vector<winmodel::Call> tokenCloses;
    // Counts only the closes of the token's handle value.
    for (const winmodel::Call& call : winmodel::CallsNamed("CloseHandle")) {
        if (call.args.at(0) == adjusts[0].args.at(0))
            tokenCloses.push_back(call);
    }
    EXPECT_EQ(1u, tokenCloses.size()) << "the token is closed once";
    EXPECT_TRUE(winmodel::OpenHandles().empty());
    EXPECT_TRUE(winmodel::BadCloses().empty());
}

TEST_F(ScanRunTest, ACleanMachineGetsExactlyTheAllClearLine)
{
    CRecordingInteractive interactive;
    CVirusKiller killer(&interactive);
    RunScan(killer);
    EXPECT_EQ(std::vector<WString>{kAllClear}, interactive.m_logs);
    EXPECT_FALSE(killer.m_bVirusFound);
    EXPECT_FALSE(killer.m_bVirusFileFound);
    // The census keeps lsass.exe, pid 660, as the only process.
    ASSERT_EQ(1u, killer.m_processes.size());
    EXPECT_EQ(660u, killer.m_processes[0].dwProcessId);
    for (const winmodel::Process& process : winmodel::Processes())
        EXPECT_TRUE(process.alive) << process.pid;
}

TEST_F(ScanRunTest, AFailedPrivilegeStillGivesAFullRun)
{
    // Each privilege call fails in turn; the engine must still build and run a complete scan.
    for (const char* call : {"LookupPrivilegeValueW", "OpenProcessToken", "AdjustTokenPrivileges"}) {
        SCOPED_TRACE(call);
        winmodel::Reset();
        AddCleanMachine();
        winmodel::FailCall(call, 1);
        CRecordingInteractive interactive;
        {
            CVirusKiller killer(&interactive);
            EXPECT_FALSE(DebugPrivilegeEnabled());
            RunScan(killer);
        }
        EXPECT_EQ(std::vector<WString>{kAllClear}, interactive.m_logs);
        // A single FindFirstFileW shows the directory sweep still ran.
        EXPECT_EQ(1u, winmodel::CallsNamed("FindFirstFileW").size()) << "the sweep ran too";
        EXPECT_TRUE(winmodel::OpenHandles().empty());
    }
}

TEST_F(ScanRunTest, EveryRunStartsAfresh)
{
    CRecordingInteractive interactive;
    CVirusKiller killer(&interactive);
    // Stale findings are set by hand; the two runs below must each clear them.
    killer.m_bVirusFound = true;
    killer.m_bVirusFileFound = true;
    killer.m_processes.push_back({1, 2, TEXT("stale.exe")});

    RunScan(killer);
    RunScan(killer);
    EXPECT_EQ((std::vector<WString>{kAllClear, kAllClear}), interactive.m_logs);
    ASSERT_EQ(1u, killer.m_processes.size()) << "the list is refilled, not appended to";
    EXPECT_EQ(660u, killer.m_processes[0].dwProcessId);
}

} // namespace
