// Machines described with many entries of one kind load, and the survey and the scan run
// judge every entry as they judge a small machine's.
#include "LiveFixture.h"

#include <winmodel_file.h>

#include <cstdio>
#include <ostream>
#include <set>
#include <string>

#include "Survey.h"

namespace {

constexpr DWORD kWinlogonPid = 608;
constexpr DWORD kExplorerPid = 1484;
constexpr DWORD kWormBase = 0x10000000;
constexpr DWORD kWormSize = 0xB000;
constexpr DWORD kOrdinaryStart = 0x7C8106F9;

std::string Hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "\"0x%08X\"", static_cast<unsigned>(value));
    return text;
}

// A machine description written entry by entry; the expected verdicts are kept beside it.
class MachineText {
public:
    void Process(DWORD pid, DWORD ppid, const char* exe, const std::string& modules = "",
                 const std::string& threads = "")
    {
        m_text += std::string(m_text.empty() ? "" : ",\n") + R"({"pid": )" + std::to_string(pid) +
                  R"(, "ppid": )" + std::to_string(ppid) + R"(, "exe": ")" + exe + R"(", "modules": [)" +
                  modules + R"(], "threads": [)" + threads + "]}";
    }
    // Thread number index of its process: its block on a page of the probe's window of its own.
    static std::string Thread(DWORD tid, DWORD index, DWORD start)
    {
        return R"({"tid": )" + std::to_string(tid) + R"(, "teb": )" + Hex(0x7FFDD000 - 0x1000 * index) +
               R"(, "stackBase": )" + Hex(0x01000000 + 0x10000 * index) + R"(, "start": )" + Hex(start) + "}";
    }
    static std::string Module(const char* name, DWORD base, DWORD size)
    {
        return std::string(R"({"name": ")") + name + R"(", "base": )" + Hex(base) + R"(, "size": )" +
               Hex(size) + "}";
    }
    std::string Text() const { return R"({"version": "5.1", "processes": [)" + m_text + "]}"; }

    std::set<DWORD> counterfeits; // lsass.exe the run terminates
    std::set<DWORD> injected;     // threads of services.exe it terminates

private:
    std::string m_text;
};

// System processes, and a services.exe holding modules and threads as given.
void AddSystem(MachineText& machine, const std::string& modules, const std::string& threads)
{
    machine.Process(4, 0, "System");
    machine.Process(368, 4, "smss.exe");
    machine.Process(kWinlogonPid, 368, "winlogon.exe");
    machine.Process(kServicesPid, kWinlogonPid, "services.exe",
                    MachineText::Module("services.exe", 0x01000000, 0x1C000) + (modules.empty() ? "" : ",") +
                        modules,
                    threads);
    machine.Process(kExplorerPid, 1424, "explorer.exe");
}

// Two threads started in the worm's module among two ordinary ones, at block pages 0 to 3.
std::string WormThreads(MachineText& machine)
{
    machine.injected = {1212, 1216};
    return MachineText::Thread(656, 0, kOrdinaryStart) + "," +
           MachineText::Thread(1212, 1, kWormBase + 0x1A40) + "," +
           MachineText::Thread(1216, 2, kWormBase + kWormSize - 1) + "," +
           MachineText::Thread(660, 3, kWormBase + kWormSize + 1);
}

// n lsass.exe: the first started by winlogon.exe when genuine, the others by services.exe,
// by the first, by a process that has exited, or by explorer.exe (neither, so left alone).
MachineText ManyLsass(size_t n, bool genuine)
{
    MachineText machine;
    AddSystem(machine, "", "");
    const DWORD first = 20000;
    for (DWORD i = 0; i < n; ++i) {
        const DWORD pid = first + 4 * i;
        const DWORD parents[] = {kExplorerPid, kServicesPid, first, 9};
        const DWORD parent = i == 0 ? (genuine ? kWinlogonPid : kServicesPid) : parents[i % 4];
        machine.Process(pid, parent, "lsass.exe", "", MachineText::Thread(pid + 1, 0, 0x01001476));
        if (genuine && parent != kWinlogonPid && parent != kExplorerPid)
            machine.counterfeits.insert(pid);
    }
    return machine;
}

MachineText ManyProcesses(size_t n)
{
    MachineText machine;
    AddSystem(machine, MachineText::Module("kernel32.dll.aslr", kWormBase, kWormSize), WormThreads(machine));
    for (DWORD i = 0; i < n; ++i) {
        const DWORD pid = 100000 + 4 * i;
        machine.Process(pid, 4, "worker.exe", MachineText::Module("worker.exe", 0x00400000, 0x1000),
                        MachineText::Thread(pid + 1, 0, kWormBase) + "," +
                            MachineText::Thread(pid + 2, 1, kWormBase));
    }
    return machine;
}

// services.exe with n threads, every eighth started in the worm's module.
MachineText ManyThreads(size_t n)
{
    MachineText machine;
    std::string threads;
    for (DWORD i = 0; i < n; ++i) {
        const DWORD tid = 200000 + 4 * i;
        const bool inWorm = i % 8 == 0;
        threads +=
            (i == 0 ? "" : ",") + MachineText::Thread(tid, i, inWorm ? kWormBase + 8 * i : kOrdinaryStart);
        if (inWorm)
            machine.injected.insert(tid);
    }
    AddSystem(machine, MachineText::Module("kernel32.dll.aslr", kWormBase, 0x100000), threads);
    return machine;
}

// services.exe with n more modules, the worm's in the middle.
MachineText ManyModules(size_t n)
{
    MachineText machine;
    std::string modules;
    for (DWORD i = 0; i < n; ++i) {
        modules += (i == 0 ? "" : ",") +
                   (i == n / 2 ? MachineText::Module("KERNEL32.DLL.aslr", kWormBase, kWormSize)
                               : MachineText::Module("extra.dll", 0x20000000 + 0x10000 * i, 0x8000));
    }
    AddSystem(machine, modules, WormThreads(machine));
    return machine;
}

struct Case {
    const char* what;
    MachineText (*make)(size_t);
    size_t n;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.n << " " << c.what;
}

class LargeMachinesTest : public LiveFixture, public ::testing::WithParamInterface<Case> {};

std::set<DWORD> EndedProcesses()
{
    std::set<DWORD> ended;
    for (const winmodel::Process& process : winmodel::Processes()) {
        if (!process.alive)
            ended.insert(process.pid);
    }
    return ended;
}

std::set<DWORD> EndedThreads()
{
    std::set<DWORD> ended;
    for (const winmodel::Process& process : winmodel::Processes()) {
        for (const winmodel::Thread& thread : process.threads) {
            if (!thread.alive)
                ended.insert(thread.tid);
        }
    }
    return ended;
}

TEST_P(LargeMachinesTest, EveryEntryIsJudgedAsOnASmallMachine)
{
    const MachineText machine = GetParam().make(GetParam().n);
    winmodel::LoadMachineText(machine.Text(), "large.json");
    winmodel::FailCall("FindFirstFileW"); // the drivers directory is not what this is about

    const SurveyResult survey = SurveyMachine();
    std::set<DWORD> counterfeits;
    for (const CounterfeitLsass& counterfeit : survey.counterfeits)
        counterfeits.insert(counterfeit.dwProcessId);
    EXPECT_EQ(counterfeits, machine.counterfeits);
    std::set<DWORD> injected;
    for (const InjectedThread& thread : survey.injectedThreads) {
        EXPECT_TRUE(thread.bSeenByList && thread.bSeenByProbe) << thread.dwThreadId;
        injected.insert(thread.dwThreadId);
    }
    EXPECT_EQ(injected, machine.injected);
    EXPECT_TRUE(EndedProcesses().empty() && EndedThreads().empty()) << "the survey acts on nothing";

    m_killer = std::make_unique<CVirusKiller>(&m_interactive);
    const std::vector<HANDLE> before = winmodel::OpenHandles();
    RunScan(*m_killer);
    EXPECT_EQ(winmodel::OpenHandles(), before);
    EXPECT_TRUE(winmodel::BadCloses().empty());
    EXPECT_EQ(EndedProcesses(), machine.counterfeits);
    std::set<DWORD> endedThreads = EndedThreads();
    for (DWORD pid : machine.counterfeits)
        endedThreads.erase(pid + 1); // a counterfeit's own thread ends with it
    EXPECT_EQ(endedThreads, machine.injected);
    const bool found = !machine.counterfeits.empty() || !machine.injected.empty();
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{found ? kLiveVirusLine : kAllClearLine});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LargeMachinesTest,
    ::testing::Values(Case{"lsass", [](size_t n) { return ManyLsass(n, true); }, 600},
                      Case{"lsass_without_a_genuine_one", [](size_t n) { return ManyLsass(n, false); }, 600},
                      Case{"processes", ManyProcesses, 2000}, Case{"threads", ManyThreads, 2000},
                      Case{"modules", ManyModules, 2000}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

} // namespace
