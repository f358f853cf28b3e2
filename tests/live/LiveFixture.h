// What the live-virus tests share: a fresh machine per test, the two halves of phase 2
// run through a recording IInteractive, and the check that the phase left no handle open.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <winmodel.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "RecordingInteractive.h"
#include "VirusKiller.h"

const WString kLiveVirusLine = TEXT("发现病毒活体:清除病毒活体成功！\r\n");
const WString kLiveVirusFailedLine = TEXT("发现病毒活体:清除病毒活体失败！\r\n");
const WString kAllClearLine = TEXT("扫描完成，本次扫描没有发现病毒！\r\n");

constexpr DWORD kServicesPid = 652;

class LiveFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        winmodel::Reset();
        // The sweep of the drivers directory is not what these tests are about.
        winmodel::FailCall("FindFirstFileW");
    }

    // Phases 1 and 2 on a fresh engine; every handle they open must be closed again.
    void RunLivePhases()
    {
        if (!m_killer)
            m_killer = std::make_unique<CVirusKiller>(&m_interactive);
        const std::vector<HANDLE> before = winmodel::OpenHandles(); // the engine's token
        winmodel::ClearCalls();
        m_killer->FindLsassProcesses();
        m_killer->CleanLiveVirus();
        EXPECT_EQ(winmodel::OpenHandles(), before);
        EXPECT_TRUE(winmodel::BadCloses().empty());
    }

    static bool Alive(DWORD pid) { return winmodel::FindProcess(pid)->alive; }
    static bool ThreadAlive(DWORD pid, DWORD tid)
    {
        return winmodel::FindProcess(pid)->FindThread(tid)->alive;
    }

    // A thread whose block is on page teb and whose stack lies well away from the window.
    static winmodel::Thread MakeThread(DWORD tid, DWORD teb, DWORD start)
    {
        winmodel::Thread thread;
        thread.tid = tid;
        thread.teb = teb;
        thread.stackBase = 0x00100000 + tid * 0x10000;
        thread.start = start;
        return thread;
    }

    static std::vector<winmodel::Call> ReadsOfSize(std::uint64_t size)
    {
        std::vector<winmodel::Call> reads;
        for (const winmodel::Call& call : winmodel::CallsNamed("ReadProcessMemory")) {
            if (call.args.at(3) == size)
                reads.push_back(call);
        }
        return reads;
    }

    CRecordingInteractive m_interactive;
    std::unique_ptr<CVirusKiller> m_killer;
};
