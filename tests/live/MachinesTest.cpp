// Whole scan runs over the example machines, and two runs in a row on one engine.
#include "LiveFixture.h"

#include <winmodel_file.h>

namespace {

// Each test builds its engine after loading, so the engine's token is already open when Scan
// records its baseline and must still be open afterwards.
class MachinesTest : public LiveFixture {
protected:
    static void Load(const char* name)
    {
        // The directory macro joins to "/" by literal concatenation, so name must be a bare file
        // name under that directory.
        winmodel::LoadMachineFile(std::string(ZORVAK_MACHINES_DIR "/") + name);
        winmodel::FailCall("FindFirstFileW"); // the loader starts from a fresh machine
    }

    // Threads of services.exe that were alive before and are now terminated.
    static std::vector<DWORD> EndedServicesThreads()
    {
        std::vector<DWORD> ended;
        // Looks services.exe up at kServicesPid, so every machine file used here must place it
        // under that pid; the ids come back in the thread list's order.
        for (const winmodel::Thread& thread : winmodel::FindProcess(kServicesPid)->threads) {
            if (!thread.alive)
                ended.push_back(thread.tid);
        }
        return ended;
    }

    static std::vector<DWORD> EndedProcesses()
    {
        std::vector<DWORD> ended;
        // The ids come back in Processes() order, which the ordered comparisons below rely on.
        for (const winmodel::Process& process : winmodel::Processes()) {
            if (!process.alive)
                ended.push_back(process.pid);
        }
        return ended;
    }

    void Scan()
    {
        const std::vector<HANDLE> before = winmodel::OpenHandles();
        // A second Scan on the same engine must leave exactly the handles open that it found.
        RunScan(*m_killer);
        EXPECT_EQ(winmodel::OpenHandles(), before);
        EXPECT_TRUE(winmodel::BadCloses().empty());
    }
};

TEST_F(MachinesTest, ACleanMachineGetsTheAllClearLineAndKeepsEveryProcess)
{
    Load("clean.json");
    m_killer = std::make_unique<CVirusKiller>(&m_interactive);
    Scan();
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kAllClearLine});
    EXPECT_TRUE(EndedProcesses().empty());
    EXPECT_TRUE(EndedServicesThreads().empty());
    // A clean machine never has a process opened at all.
    EXPECT_TRUE(winmodel::CallsNamed("OpenProcess").empty());
}

TEST_F(MachinesTest, CounterfeitsAreTerminatedOnceAndTheSecondRunIsClean)
{
    Load("counterfeit-lsass.json");
    m_killer = std::make_unique<CVirusKiller>(&m_interactive);
    Scan();
    EXPECT_EQ(EndedProcesses(), (std::vector<DWORD>{1720, 1788, 1804}));
    for (DWORD pid : {1720u, 1788u, 1804u})
        EXPECT_EQ(winmodel::FindProcess(pid)->exitCode, std::optional<DWORD>(0));
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kLiveVirusLine});

    // The second run on the same engine finds no counterfeit: the flag is cleared, the process
    // list is rebuilt holding only the genuine lsass.exe at 664, and the all-clear line follows
    // the first run's line.
    Scan();
    EXPECT_FALSE(m_killer->m_bVirusFound);
    ASSERT_EQ(m_killer->m_processes.size(), 1u) << "emptied and refilled";
    EXPECT_EQ(m_killer->m_processes[0].dwProcessId, 664u);
    EXPECT_EQ(m_interactive.m_logs, (std::vector<WString>{kLiveVirusLine, kAllClearLine}));
}

TEST_F(MachinesTest, InjectedThreadsAreTerminatedAndTheModuleIsFoundAgainNextRun)
{
    Load("injected-module.json");
    m_killer = std::make_unique<CVirusKiller>(&m_interactive);
    Scan();
    EXPECT_EQ(EndedServicesThreads(), (std::vector<DWORD>{1212, 1216}));
    EXPECT_TRUE(EndedProcesses().empty());
    EXPECT_EQ(winmodel::FindProcess(kServicesPid)->FindThread(1212)->exitCode, std::optional<DWORD>(0));
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kLiveVirusLine});

    // The module stays loaded, so the second run acts on it again; its threads are gone.
    winmodel::ClearCalls();
    Scan();
    // No worm thread is left to open, yet the module is still loaded, so the second run still logs
    // the live-virus line.
    EXPECT_TRUE(winmodel::CallsNamed("OpenThread").empty());
    EXPECT_EQ(m_interactive.m_logs, (std::vector<WString>{kLiveVirusLine, kLiveVirusLine}));
}

} // namespace
