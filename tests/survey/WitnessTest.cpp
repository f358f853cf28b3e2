// The survey's two witnesses of the live threads: the system's thread list with each thread's
// start address, and the probe of the thread blocks; and the privilege the survey holds.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <winmodel.h>

#include "Survey.h"
#include "RecordingInteractive.h"
#include "VirusKiller.h"
#include "SystemRoot.h"

namespace {

constexpr DWORD kWormBase = 0x10000000;
constexpr DWORD kWormSize = 0xB000;

winmodel::Thread MakeThread(DWORD tid, DWORD teb, DWORD start, std::optional<DWORD> stackWord = std::nullopt)
{
    winmodel::Thread thread;
    thread.tid = tid;
    thread.teb = teb;
    thread.stackBase = 0x00100000 + tid * 0x10000;
    thread.start = start;
    thread.stackWord = stackWord;
    return thread;
}

// services.exe with the worm's module and three threads in it: one only the thread list
// sees (its stack holds another word), one only the probe sees (its block names it, its
// start lies elsewhere), one both see; and one ordinary thread.
winmodel::Process& InfectedServices()
{
    winmodel::Process& services = winmodel::AddProcess(652, 608, u"services.exe");
    services.modules.push_back({u"services.exe", 0x01000000, 0x1C000});
    services.modules.push_back({u"kernel32.dll.aslr", kWormBase, kWormSize});
    services.AddThread(MakeThread(656, 0x7FFDE000, 0x0100BA5A));
    services.AddThread(MakeThread(700, 0x7FFDD000, 0x10001A40, 0x7C8106F9));
    services.AddThread(MakeThread(704, 0x7FFDC000, 0x7C8106F9, 0x10003C10));
    services.AddThread(MakeThread(708, 0x7FFDB000, 0x10002000));
    return services;
}

class WitnessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winmodel::Reset();
        SetSystemRoot("/nonexistent-zorvak-root");
    }
    void TearDown() override { ClearSystemRoot(); }

    static const InjectedThread* Find(const SurveyResult& survey, DWORD tid)
    {
        for (const InjectedThread& thread : survey.injectedThreads) {
            if (thread.dwThreadId == tid)
                return &thread;
        }
        return nullptr;
    }
};

TEST_F(WitnessTest, EachThreadSaysWhichWitnessSawIt)
{
    InfectedServices();
    const SurveyResult survey = SurveyMachine();

    ASSERT_EQ(survey.injectedThreads.size(), 3u);
    const InjectedThread* listOnly = Find(survey, 700);
    const InjectedThread* probeOnly = Find(survey, 704);
    const InjectedThread* both = Find(survey, 708);
    ASSERT_TRUE(listOnly && probeOnly && both);
    EXPECT_TRUE(listOnly->bSeenByList);
    EXPECT_FALSE(listOnly->bSeenByProbe);
    EXPECT_EQ(listOnly->start, 0x10001A40u); // the system's start address, not the stack's word
    EXPECT_FALSE(probeOnly->bSeenByList);
    EXPECT_TRUE(probeOnly->bSeenByProbe);
    EXPECT_EQ(probeOnly->start, 0x10003C10u);
    EXPECT_TRUE(both->bSeenByList && both->bSeenByProbe);
    EXPECT_EQ(both->moduleBase, ULONG_PTR{kWormBase});
    EXPECT_EQ(Find(survey, 656), nullptr);
    ASSERT_EQ(survey.wormModules.size(), 1u);
    EXPECT_TRUE(survey.wormModules[0].bProbed);
    EXPECT_TRUE(survey.wormModules[0].bListed);
    EXPECT_TRUE(winmodel::OpenHandles().empty());
}

// The list's rule excludes the module's end; the probe keeps its own, end included.
TEST_F(WitnessTest, TheListTakesTheModuleWithoutItsEnd)
{
    winmodel::Process& services = InfectedServices();
    services.AddThread(MakeThread(712, 0x7FFDA000, kWormBase + kWormSize, 0x7C8106F9));
    services.AddThread(MakeThread(716, 0x7FFD9000, kWormBase + kWormSize - 1, 0x7C8106F9));
    services.AddThread(MakeThread(720, 0x7FFD8000, kWormBase - 1, 0x7C8106F9));
    const SurveyResult survey = SurveyMachine();
    EXPECT_EQ(Find(survey, 712), nullptr);
    EXPECT_NE(Find(survey, 716), nullptr);
    EXPECT_EQ(Find(survey, 720), nullptr);
}

TEST_F(WitnessTest, AProcessThatCantBeOpenedIsSaidSoAndTheListStillLooks)
{
    InfectedServices().openFails = true;
    const SurveyResult survey = SurveyMachine();
    ASSERT_EQ(survey.wormModules.size(), 1u);
    EXPECT_FALSE(survey.wormModules[0].bProbed);
    EXPECT_EQ(survey.wormModules[0].dwProbeError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(survey.wormModules[0].bListed);
    ASSERT_EQ(survey.injectedThreads.size(), 2u);
    EXPECT_NE(Find(survey, 700), nullptr);
    EXPECT_NE(Find(survey, 708), nullptr);
}

TEST_F(WitnessTest, AThreadWhoseStartCantBeReadLeavesTheListUnvouched)
{
    InfectedServices();
    winmodel::FailCall("NtQueryInformationThread", 2);
    const SurveyResult survey = SurveyMachine();
    ASSERT_EQ(survey.wormModules.size(), 1u);
    EXPECT_FALSE(survey.wormModules[0].bListed);
    EXPECT_EQ(survey.wormModules[0].strListError,
              TEXT("tid 700: NtQueryInformationThread failed, error 0xC0000022"));
    EXPECT_NE(Find(survey, 708), nullptr);
}

// A system-account services.exe: the survey's own privilege lets the probe read it; a token
// without the privilege leaves the probe outside and says so.
TEST_F(WitnessTest, TheSurveyHoldsTheDebugPrivilegeOfItsOwn)
{
    InfectedServices().needsDebugPrivilege = true;
    SurveyResult survey = SurveyMachine();
    ASSERT_EQ(survey.wormModules.size(), 1u);
    EXPECT_TRUE(survey.wormModules[0].bProbed);
    EXPECT_EQ(survey.injectedThreads.size(), 3u);
    EXPECT_FALSE(winmodel::TokenPrivileges()[1].enabled) << "the survey gives the privilege back";
    EXPECT_TRUE(winmodel::TokenPrivileges()[2].enabled) << "and leaves the others alone";

    // After a run, whose end disables every privilege, the survey enables its own again.
    {
        CRecordingInteractive interactive;
        CVirusKiller killer(&interactive);
    }
    survey = SurveyMachine();
    EXPECT_TRUE(survey.wormModules.at(0).bProbed);

    winmodel::TokenPrivileges().erase(winmodel::TokenPrivileges().begin() + 1);
    survey = SurveyMachine();
    ASSERT_EQ(survey.wormModules.size(), 1u);
    EXPECT_FALSE(survey.wormModules[0].bProbed);
    EXPECT_EQ(survey.wormModules[0].dwProbeError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(survey.wormModules[0].bListed); // queries need no privilege
    EXPECT_EQ(survey.injectedThreads.size(), 2u);
}

} // namespace
