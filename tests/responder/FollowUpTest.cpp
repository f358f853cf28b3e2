// The follow-up ends a thread by the id a survey saw: ids are reused, so it ends only the
// thread that still belongs to that process and starts in the worm's module.
#include <gtest/gtest.h>

#include <windows.h>
#include <winmodel.h>

#include <string>

#include "FollowUp.h"
#include "TempDir.h"
#include "Utf8.h"

namespace {

constexpr DWORD kServicesPid = 652;
constexpr DWORD kModuleBase = 0x10000000;

InjectedThread Seen(DWORD tid)
{
    InjectedThread thread = {};
    thread.dwProcessId = kServicesPid;
    thread.dwThreadId = tid;
    thread.start = kModuleBase + 0x1234;
    thread.dwStartAddress = static_cast<DWORD>(thread.start);
    thread.moduleBase = kModuleBase;
    thread.module.dwModuleBase = kModuleBase;
    thread.module.dwModuleSize = 0x10000;
    thread.module.strModuleName = TEXT("kernel32.dll.x");
    return thread;
}

winmodel::Thread Running(DWORD tid, DWORD start)
{
    winmodel::Thread thread;
    thread.tid = tid;
    thread.start = start;
    return thread;
}

TEST(FollowUpTest, OnlyTheThreadStillInTheWormModuleOfThatProcessIsEnded)
{
    winmodel::Reset();
    winmodel::Process& services = winmodel::AddProcess(kServicesPid, 600, u"services.exe");
    services.modules.push_back({u"kernel32.dll.x", kModuleBase, 0x10000});
    services.AddThread(Running(712, kModuleBase + 0x1234)); // the worm's, as seen
    services.AddThread(Running(713, 0x7C800000));           // the id now a thread of services.exe's own
    winmodel::AddProcess(900, 600, u"other.exe").AddThread(Running(714, kModuleBase + 0x1234));
    winmodel::AddProcess(902, 600, u"third.exe").AddThread(Running(715, kModuleBase + 0x1234));
    winmodel::FailCall("NtQueryInformationThread", 0, 902); // whose 715 is, the system won't say

    SurveyResult afterRun;
    afterRun.injectedThreads = {Seen(712), Seen(713), Seen(714), Seen(715)};
    TempDir dir;
    {
        RunLog runLog;
        ASSERT_TRUE(runLog.Open(FromUtf8(dir.Host("run.log"))));
        std::vector<Finding> findings;
        FollowUp(findings, SurveyResult(), afterRun, runLog);
    }

    EXPECT_FALSE(winmodel::FindProcess(kServicesPid)->FindThread(712)->alive);
    EXPECT_TRUE(winmodel::FindProcess(kServicesPid)->FindThread(713)->alive);
    EXPECT_TRUE(winmodel::FindProcess(900)->FindThread(714)->alive);
    EXPECT_TRUE(winmodel::FindProcess(902)->FindThread(715)->alive);
    const std::string log = dir.Read("run.log");
    EXPECT_NE(std::string::npos, log.find("tid 713: left: thread 713 no longer starts in the worm module"))
        << log;
    EXPECT_NE(std::string::npos, log.find("tid 714: left: thread 714 now belongs to pid 900")) << log;
    EXPECT_NE(std::string::npos, log.find("tid 715: left: thread 715: its owner could not be asked")) << log;
    EXPECT_EQ(std::string::npos, log.find("pid 0")) << log;
}

} // namespace
