// The second half of phase 2: the worm's module in services.exe and the threads started in it.
#include "LiveFixture.h"

#include <tlhelp32.h>

#include "WormModules.h"
#include "Utf8.h"

namespace {

// INVALID_HANDLE_VALUE as the call record holds it.
constexpr std::uint64_t kInvalidHandleBits = ~std::uint64_t{0};

TEST(IsWormModuleNameTest, TheFirst13UnitsDecideWithAsciiCaseFolded)
{
    struct Case {
        const char16_t* name;
        bool worm;
    };
    const Case cases[] = {
        {u"kernel32.dll.aslr", true},
        {u"kernel32.dll.", true},
        {u"KERNEL32.DLL.ASLR", true},
        {u"Kernel32.Dll.anything at all", true},
        {u"kernel32.dll", false},  // 12 units: fails at its end
        {u"kernel32.dllx", false}, // the 13th unit is not the dot
        {u"kernel32.dll_aslr", false},
        {u"kernel32.dl", false},
        {u"", false},
        {u"\u212Aernel32.dll.aslr", false}, // KELVIN SIGN is not folded
        {u"xkernel32.dll.", false},
        {u"ntdll.dll", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsWormModuleName(c.name), c.worm) << ToUtf8(c.name);
}

// Every scenario on XP, whose system refuses the all-access masks of Vista, and on Windows 7.
class InjectedThreadsTest : public LiveFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        LiveFixture::SetUp();
        winmodel::SetWindowsVersion(GetParam());
        winmodel::AddProcess(4, 0, u"System");
        winmodel::AddProcess(608, 368, u"winlogon.exe");
        winmodel::AddProcess(664, 608, u"lsass.exe");
    }

    static winmodel::Process& AddServices(DWORD pid, std::vector<winmodel::Module> modules)
    {
        winmodel::Process& services = winmodel::AddProcess(pid, 608, u"services.exe");
        services.modules = std::move(modules);
        return services;
    }

    // The calls of that name that gave a handle: on XP each open is first refused.
    static std::vector<winmodel::Call> Granted(const char* name)
    {
        std::vector<winmodel::Call> granted;
        for (const winmodel::Call& call : winmodel::CallsNamed(name)) {
            if (call.result != 0)
                granted.push_back(call);
        }
        return granted;
    }
    static size_t Probes() { return Granted("OpenProcess").size(); }
};

TEST_P(InjectedThreadsTest, EveryPassingModuleGetsItsOwnProbeInListOrder)
{
    winmodel::Process& services = AddServices(kServicesPid, {{u"services.exe", 0x01000000, 0x1C000},
                                                             {u"kernel32.dll", 0x7C800000, 0xF6000},
                                                             {u"KERNEL32.DLL.ASLR", 0x10000000, 0xB000},
                                                             {u"kernel32.dllx", 0x30000000, 0x1000},
                                                             {u"kernel32.dll.", 0x20000000, 0x1000}});
    services.AddThread(MakeThread(100, 0x7FFDD000, 0x01001000)); // services.exe's own
    services.AddThread(MakeThread(104, 0x7FFDC000, 0x7C8106F9)); // kernel32's thread start
    services.AddThread(MakeThread(108, 0x7FFDB000, 0x10001A40)); // the first worm module
    services.AddThread(MakeThread(112, 0x7FFDA000, 0x20001000)); // the second, at its upper end
    services.AddThread(MakeThread(116, 0x7FFD9000, 0x30000800)); // a module that fails the test
    RunLivePhases();

    EXPECT_TRUE(ThreadAlive(kServicesPid, 100));
    EXPECT_TRUE(ThreadAlive(kServicesPid, 104));
    EXPECT_FALSE(ThreadAlive(kServicesPid, 108));
    EXPECT_FALSE(ThreadAlive(kServicesPid, 112));
    EXPECT_TRUE(ThreadAlive(kServicesPid, 116));
    EXPECT_TRUE(Alive(kServicesPid));
    EXPECT_EQ(Probes(), 2u);
    EXPECT_EQ(ReadsOfSize(64).size(), 2u * 65536) << "each probe reads the whole window";
    // OpenThread is looked up afresh by every probe.
    const std::vector<winmodel::Call> lookups = winmodel::CallsNamed("GetProcAddress");
    ASSERT_EQ(lookups.size(), 2u);
    for (const winmodel::Call& lookup : lookups)
        EXPECT_EQ(lookup.texts, std::vector<std::u16string>{u"OpenThread"});
    EXPECT_EQ(winmodel::CallsNamed("GetModuleHandleW").size(), 2u);

    const std::vector<winmodel::Call> terminates = Granted("OpenThread");
    ASSERT_EQ(terminates.size(), 2u);
    EXPECT_EQ(terminates[0].args.at(2), 108u);
    EXPECT_EQ(terminates[1].args.at(2), 112u);
    EXPECT_EQ(Granted("TerminateThread").size(), 2u);
    const std::vector<winmodel::Call> snapshots = winmodel::CallsNamed("CreateToolhelp32Snapshot");
    ASSERT_FALSE(snapshots.empty());
    EXPECT_EQ(snapshots.back().args, (std::vector<std::uint64_t>{8, kServicesPid}));
    EXPECT_TRUE(m_killer->m_bVirusFound);
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kLiveVirusLine});
}

TEST_P(InjectedThreadsTest, AFailedTerminationEndsOneProbeButNotTheNextModules)
{
    winmodel::Process& services = AddServices(
        kServicesPid, {{u"kernel32.dll.aslr", 0x10000000, 0xB000}, {u"kernel32.dll.b", 0x20000000, 0x1000}});
    winmodel::Thread stuck = MakeThread(100, 0x7FFDD000, 0x10000010);
    stuck.terminateFails = true;
    services.AddThread(stuck);
    services.AddThread(MakeThread(104, 0x7FFDC000, 0x10000020)); // below the failure: not seen by probe 1
    services.AddThread(MakeThread(108, 0x7FFDB000, 0x20000020)); // found by probe 2
    RunLivePhases();

    EXPECT_TRUE(ThreadAlive(kServicesPid, 100));
    EXPECT_TRUE(ThreadAlive(kServicesPid, 104));
    EXPECT_FALSE(ThreadAlive(kServicesPid, 108));
    EXPECT_EQ(Probes(), 2u);
    EXPECT_EQ(ReadsOfSize(64).size(), 1u + 65536u);
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kLiveVirusFailedLine});
}

// Each act that can fail makes the closing line a failure; the calls stay those of a run
// in which nothing fails, up to the failed one.
TEST_P(InjectedThreadsTest, AModuleFoundCountsEvenWhenNothingCanBeTerminated)
{
    struct Case {
        const char* call;
        size_t openThreads; // OpenThread calls made through the address found
        size_t terminates;
    };
    const bool xp = std::string(GetParam()) == "5.1";
    const Case cases[] = {
        {"OpenProcess", 0, 0},
        {"GetProcAddress", 0, 0},
        {"OpenThread", 2, 0}, // refused, so asked again with XP's mask, refused again
        {"TerminateThread", xp ? 2u : 1u, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        m_killer.reset();
        m_interactive.m_logs.clear();
        SetUp();
        AddServices(kServicesPid, {{u"kernel32.dll.aslr", 0x10000000, 0xB000}})
            .AddThread(MakeThread(100, 0x7FFDD000, 0x10000010));
        winmodel::FailCall(c.call);
        RunLivePhases();
        EXPECT_TRUE(ThreadAlive(kServicesPid, 100));
        EXPECT_TRUE(m_killer->m_bVirusFound);
        EXPECT_EQ(winmodel::CallsNamed("OpenThread").size(), c.openThreads);
        EXPECT_EQ(winmodel::CallsNamed("TerminateThread").size(), c.terminates);
        EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kLiveVirusFailedLine});
    }
}

TEST_P(InjectedThreadsTest, AServicesExeWithoutAModuleSnapshotIsPassedOver)
{
    AddServices(kServicesPid, {{u"kernel32.dll.aslr", 0x10000000, 0xB000}})
        .AddThread(MakeThread(100, 0x7FFDD000, 0x10000010));
    AddServices(900, {{u"kernel32.dll.aslr", 0x10000000, 0xB000}})
        .AddThread(MakeThread(104, 0x7FFDD000, 0x10000010));
    winmodel::FailCall("CreateToolhelp32Snapshot", 0, kServicesPid);
    RunLivePhases();
    EXPECT_TRUE(ThreadAlive(kServicesPid, 100));
    EXPECT_FALSE(ThreadAlive(900, 104));
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kLiveVirusLine});
}

// A failed module snapshot gives no handle to read: the list is not asked of it.
TEST_P(InjectedThreadsTest, AFailedModuleSnapshotIsNeverRead)
{
    AddServices(kServicesPid, {{u"kernel32.dll.aslr", 0x10000000, 0xB000}});
    AddServices(900, {{u"ntdll.dll", 0x10000000, 0xB000}});
    winmodel::FailCall("CreateToolhelp32Snapshot", 0, kServicesPid);
    RunLivePhases();

    std::vector<std::uint64_t> moduleSnapshots;
    for (const winmodel::Call& call : winmodel::CallsNamed("CreateToolhelp32Snapshot")) {
        if ((call.args.at(0) & TH32CS_SNAPMODULE) != 0 && call.result != kInvalidHandleBits)
            moduleSnapshots.push_back(call.result);
    }
    EXPECT_EQ(moduleSnapshots.size(), 1u) << "the snapshot of the second services.exe";
    unsigned firsts = 0;
    for (const char* name : {"Module32FirstW", "Module32NextW"}) {
        for (const winmodel::Call& call : winmodel::CallsNamed(name)) {
            firsts += std::string(name) == "Module32FirstW";
            EXPECT_NE(std::find(moduleSnapshots.begin(), moduleSnapshots.end(), call.args.at(0)),
                      moduleSnapshots.end())
                << name << " was given 0x" << std::hex << call.args.at(0) << ", not a module snapshot";
        }
    }
    EXPECT_EQ(firsts, 1u);
    EXPECT_FALSE(m_killer->m_bVirusFound);
}

// The live-virus line follows the flag, whichever half set it.
TEST_P(InjectedThreadsTest, WithoutServicesExeTheLineFollowsTheFirstHalf)
{
    RunLivePhases();
    EXPECT_FALSE(m_killer->m_bVirusFound);
    EXPECT_TRUE(m_interactive.m_logs.empty());
    EXPECT_EQ(Probes(), 0u);

    winmodel::AddProcess(720, 664, u"lsass.exe");
    RunLivePhases();
    EXPECT_FALSE(Alive(720));
    EXPECT_EQ(m_interactive.m_logs, std::vector<WString>{kLiveVirusLine});
    EXPECT_EQ(winmodel::CallsNamed("CreateToolhelp32Snapshot").size(), 4u) << "no module snapshot";
}

TEST_P(InjectedThreadsTest, AFailedServicesCensusSilencesTheRunAfterAKill)
{
    AddServices(kServicesPid, {{u"kernel32.dll.aslr", 0x10000000, 0xB000}})
        .AddThread(MakeThread(100, 0x7FFDD000, 0x10000010));
    winmodel::AddProcess(720, kServicesPid, u"lsass.exe");
    // Process snapshots: the lsass.exe census, two parent lookups, then services.exe.
    winmodel::FailCall("CreateToolhelp32Snapshot", 4);
    CVirusKiller killer(&m_interactive);
    RunScan(killer);

    EXPECT_FALSE(Alive(720)) << "the first half ran";
    EXPECT_TRUE(ThreadAlive(kServicesPid, 100)) << "no module was examined";
    EXPECT_TRUE(killer.m_bVirusFound);
    EXPECT_TRUE(m_interactive.m_logs.empty()) << "neither the live-virus line nor the all-clear line";
    const std::vector<winmodel::Call> snapshots = winmodel::CallsNamed("CreateToolhelp32Snapshot");
    ASSERT_EQ(snapshots.size(), 4u);
    EXPECT_EQ(snapshots[3].result, reinterpret_cast<std::uintptr_t>(INVALID_HANDLE_VALUE));
}

INSTANTIATE_TEST_SUITE_P(WindowsVersions, InjectedThreadsTest, ::testing::Values("5.1", "6.1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[0] == '5' ? "Xp" : "Windows7");
                         });

} // namespace
