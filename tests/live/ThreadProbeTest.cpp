// KillThreadsInRange: the probe of the window of thread environment blocks.
#include "LiveFixture.h"

#include "InjectedThreads.h"

namespace {

// The range a probe is given runs from kBase to kBase + kSize, both ends included.
constexpr DWORD kBase = 0x10000000;
constexpr DWORD kSize = 0xB000;

class ThreadProbeTest : public LiveFixture {
protected:
    // Resets the machine and adds a fresh services.exe, so the tests that loop call SetUp again
    // and get a new m_services for each case.
    void SetUp() override
    {
        LiveFixture::SetUp();
        m_services = &winmodel::AddProcess(kServicesPid, 608, u"services.exe");
    }

    // KillThreadsInRange must close everything it opens.
    void Probe(DWORD base, DWORD size)
    {
        // Clearing first makes Calls()[0] the probe's own first call; no engine exists here, so no
        // handle at all may stay open.
        winmodel::ClearCalls();
        KillThreadsInRange(kServicesPid, base, size);
        EXPECT_TRUE(winmodel::OpenHandles().empty());
        EXPECT_TRUE(winmodel::BadCloses().empty());
    }

    static std::vector<std::uint64_t> BlockAddresses()
    {
        // One 64-byte read is made per page of the window, at that page's address.
        std::vector<std::uint64_t> addresses;
        for (const winmodel::Call& read : ReadsOfSize(64))
            addresses.push_back(read.args.at(1));
        return addresses;
    }

    winmodel::Process* m_services = nullptr;
};

TEST_F(ThreadProbeTest, BothEndsOfTheRangeAreIncluded)
{
    struct Case {
        DWORD tid;
        DWORD start;
        bool killed;
    };
    const Case cases[] = {
        {100, kBase - 1, false},         {104, kBase, true},
        {108, kBase + 0x1234, true},     {112, kBase + kSize, true},
        {116, kBase + kSize + 1, false},
    };
    // Each thread's block goes one page below the previous one, starting at the window's top page.
    DWORD teb = 0x7FFDD000;
    for (const Case& c : cases) {
        m_services->AddThread(MakeThread(c.tid, teb, c.start));
        teb -= 0x1000;
    }
    // The range is 0x10000000 to 0x1000B000, so 104 at the base and 112 at base plus size die,
    // while 100 and 116, one byte outside, live.
    Probe(kBase, kSize);
    for (const Case& c : cases)
        EXPECT_EQ(ThreadAlive(kServicesPid, c.tid), !c.killed) << std::hex << c.start;
}

TEST_F(ThreadProbeTest, TheUpperEndWrapsModulo32Bits)
{
    m_services->AddThread(MakeThread(100, 0x7FFDD000, 0xFFFFF800));
    m_services->AddThread(MakeThread(104, 0x7FFDC000, 0x00000800));
    // 0xFFFFF000 + 0x2000 wraps to 0x1000, below the base, so no start is both at least the base
    // and at most the end.
    Probe(0xFFFFF000, 0x2000); // the range ends at 0x1000: no start lies in it
    EXPECT_TRUE(ThreadAlive(kServicesPid, 100));
    EXPECT_TRUE(ThreadAlive(kServicesPid, 104));
    // With size 0xFFF the end is 0xFFFFFFFF, nothing wraps, and 0xFFFFF800 lies inside.
    Probe(0xFFFFF000, 0xFFF);
    EXPECT_FALSE(ThreadAlive(kServicesPid, 100));
}

TEST_F(ThreadProbeTest, ThePagesReadAreTheWindowFromTheTopDown)
{
    m_services->AddThread(MakeThread(100, 0x7FFDE000, kBase)); // above the window
    m_services->AddThread(MakeThread(104, 0x6FFDE000, kBase)); // its last page
    m_services->AddThread(MakeThread(108, 0x6FFDD000, kBase)); // below it
    Probe(kBase, kSize);

    EXPECT_TRUE(ThreadAlive(kServicesPid, 100));
    EXPECT_FALSE(ThreadAlive(kServicesPid, 104));
    EXPECT_TRUE(ThreadAlive(kServicesPid, 108));

    const std::vector<std::uint64_t> addresses = BlockAddresses();
    // The last of 65536 pages is 0x7FFDD000 - 65535 * 0x1000 = 0x6FFDE000, so 0x7FFDE000 is just
    // above the window and 0x6FFDD000 just below.
    ASSERT_EQ(addresses.size(), 65536u);
    for (size_t i = 0; i < addresses.size(); ++i)
        ASSERT_EQ(addresses[i], 0x7FFDD000u - 0x1000u * i) << i;
    EXPECT_EQ(addresses.back(), 0x6FFDE000u);
    // One start word read, for the one block found.
    const std::vector<winmodel::Call> words = ReadsOfSize(4);
    ASSERT_EQ(words.size(), 1u);
    // The start word lies 12 bytes below the stack base; for tid 104 that is 0x00100000 + 104 *
    // 0x10000 - 12.
    EXPECT_EQ(words[0].args.at(1), MakeThread(104, 0, 0).stackBase - 12);
}

TEST_F(ThreadProbeTest, TheCallsCarryTheirArguments)
{
    m_services->AddThread(MakeThread(104, 0x7FFDC000, kBase + 0x100));
    Probe(kBase, kSize);

    const std::vector<winmodel::Call>& calls = winmodel::Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].name, "OpenProcess");
    EXPECT_EQ(calls[0].args, (std::vector<std::uint64_t>{0x1FFFFF, FALSE, kServicesPid}));
    EXPECT_EQ(calls[1].name, "GetModuleHandleW");
    EXPECT_EQ(calls[1].texts, (std::vector<std::u16string>{u"Kernel32"}));
    EXPECT_EQ(calls[2].name, "GetProcAddress");
    // GetProcAddress must be given the module handle GetModuleHandleW returned.
    EXPECT_EQ(calls[2].args.at(0), calls[1].result);
    EXPECT_EQ(calls[2].texts, (std::vector<std::u16string>{u"OpenThread"}));

    const std::vector<winmodel::Call> opens = winmodel::CallsNamed("OpenThread");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].args, (std::vector<std::uint64_t>{0x1FFFFF, FALSE, 104}));
    const std::vector<winmodel::Call> terminates = winmodel::CallsNamed("TerminateThread");
    ASSERT_EQ(terminates.size(), 1u);
    EXPECT_EQ(terminates[0].args, (std::vector<std::uint64_t>{opens[0].result, 0}));
    EXPECT_EQ(winmodel::FindProcess(kServicesPid)->FindThread(104)->exitCode, std::optional<DWORD>(0));

    // The thread handle is closed at once, the process handle at the very end.
    auto terminate =
        std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.name == "TerminateThread"; });
    ASSERT_NE(terminate + 1, calls.end());
    EXPECT_EQ((terminate + 1)->name, "CloseHandle");
    EXPECT_EQ((terminate + 1)->args.at(0), opens[0].result);
    EXPECT_EQ(calls.back().name, "CloseHandle");
    EXPECT_EQ(calls.back().args.at(0), calls[0].result);
    for (const winmodel::Call& read : winmodel::CallsNamed("ReadProcessMemory"))
        ASSERT_EQ(read.args.at(0), calls[0].result);
}

// Vista's masks are asked for first; XP and Server 2003 refuse them for access, and are
// asked again with their own. Any other refusal is final.
TEST_F(ThreadProbeTest, AnAccessRefusalIsAskedAgainWithXpsMasks)
{
    using Masks = std::vector<std::uint64_t>;
    struct Case {
        const char* version;
        Masks process;
        Masks thread;
    };
    // Versions 6.1 and 10.0 grant the first mask, so each open is made once; 5.1 and 5.2 refuse
    // it, and the retry uses a second mask that differs between process and thread.
    const Case cases[] = {
        {"6.1", {0x1FFFFF}, {0x1FFFFF}},
        {"10.0", {0x1FFFFF}, {0x1FFFFF}},
        {"5.1", {0x1FFFFF, 0x1F0FFF}, {0x1FFFFF, 0x1F03FF}},
        {"5.2", {0x1FFFFF, 0x1F0FFF}, {0x1FFFFF, 0x1F03FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        SetUp();
        winmodel::SetWindowsVersion(c.version);
        m_services->AddThread(MakeThread(104, 0x7FFDC000, kBase + 0x100));
        Probe(kBase, kSize);
        EXPECT_FALSE(ThreadAlive(kServicesPid, 104));

        Masks process, thread;
        for (const winmodel::Call& open : winmodel::CallsNamed("OpenProcess"))
            process.push_back(open.args.at(0));
        for (const winmodel::Call& open : winmodel::CallsNamed("OpenThread"))
            thread.push_back(open.args.at(0));
        EXPECT_EQ(process, c.process);
        EXPECT_EQ(thread, c.thread);
        // Reads must use the handle of the last, granted open, not the refused one.
        const std::uint64_t granted = winmodel::CallsNamed("OpenProcess").back().result;
        ASSERT_NE(granted, 0u);
        for (const winmodel::Call& read : winmodel::CallsNamed("ReadProcessMemory"))
            ASSERT_EQ(read.args.at(0), granted);
    }

    winmodel::SetWindowsVersion("5.1");
    winmodel::ClearCalls();
    // A missing process is not an access refusal, so even on 5.1 OpenProcess is made only once.
    KillThreadsInRange(kServicesPid + 4, kBase, kSize); // no such process
    EXPECT_EQ(winmodel::CallsNamed("OpenProcess").size(), 1u);
}

TEST_F(ThreadProbeTest, BlocksThatAreNotTheProcesssOwnArePassedOverWithoutFurtherReads)
{
    // A block whose self address is not its page, and one naming another process.
    m_services->AddThread(MakeThread(100, 0x7FFDD000, kBase));
    // Thread 100's block is made to point at the page below, and thread 104's to carry another
    // process's pid.
    m_services->WriteDword(0x7FFDD000 + 0x18, 0x7FFDC000);
    m_services->AddThread(MakeThread(104, 0x7FFDB000, kBase));
    m_services->WriteDword(0x7FFDB000 + 0x20, kServicesPid + 4);
    // A readable page of zeros, and a block whose stack word can't be read.
    m_services->pages[0x7FFDA000].resize(winmodel::kPageSize);
    m_services->AddThread(MakeThread(108, 0x7FFD9000, kBase));
    // Masking with ~0xFFF gives the page holding thread 108's start word, so that 4-byte read
    // fails and the probe goes on past 108.
    m_services->pages.erase((MakeThread(108, 0, 0).stackBase - 12) & ~0xFFFu);
    // And a thread that does start in the range, on a lower page.
    m_services->AddThread(MakeThread(112, 0x7FFD8000, kBase));
    Probe(kBase, kSize);

    EXPECT_TRUE(ThreadAlive(kServicesPid, 100));
    EXPECT_TRUE(ThreadAlive(kServicesPid, 104));
    EXPECT_TRUE(ThreadAlive(kServicesPid, 108));
    EXPECT_FALSE(ThreadAlive(kServicesPid, 112));
    const std::vector<winmodel::Call> words = ReadsOfSize(4);
    // Only 108's failed read and 112's are made; 100, 104 and the zero page get none.
    ASSERT_EQ(words.size(), 2u) << "only the blocks of the process itself have their start read";
    EXPECT_EQ(words[0].args.at(1), MakeThread(108, 0, 0).stackBase - 12);
    EXPECT_EQ(words[1].args.at(1), MakeThread(112, 0, 0).stackBase - 12);
    EXPECT_EQ(winmodel::CallsNamed("OpenThread").size(), 1u);
}

TEST_F(ThreadProbeTest, AFailedTerminationEndsTheProbe)
{
    struct Case {
        const char* name;
        bool openFails;
        bool terminateFails;
    };
    const Case cases[] = {{"OpenThread gives no handle", true, false},
                          {"TerminateThread fails", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        winmodel::Thread blocked = MakeThread(100, 0x7FFD0000, kBase);
        blocked.openFails = c.openFails;
        blocked.terminateFails = c.terminateFails;
        // Thread 96 on the top page dies first; the blocked thread is 13 pages lower, and 104
        // lower still.
        m_services->AddThread(MakeThread(96, 0x7FFDD000, kBase + 4));
        m_services->AddThread(blocked);
        m_services->AddThread(MakeThread(104, 0x7FFC0000, kBase));
        Probe(kBase, kSize);

        EXPECT_FALSE(ThreadAlive(kServicesPid, 96));
        EXPECT_TRUE(ThreadAlive(kServicesPid, 100));
        EXPECT_TRUE(ThreadAlive(kServicesPid, 104));
        const std::vector<std::uint64_t> addresses = BlockAddresses();
        ASSERT_FALSE(addresses.empty());
        EXPECT_EQ(addresses.back(), 0x7FFD0000u) << "no page below the failure is read";
        // Pages 0x7FFDD000 down to 0x7FFD0000 are 0xD + 1 = 14 reads, so 104 is never reached.
        EXPECT_EQ(addresses.size(), 14u);
    }
}

TEST_F(ThreadProbeTest, WithoutTheProcessOrOpenThreadNothingIsRead)
{
    // Failing any of these leaves the probe without a process handle or without OpenThread's
    // address, so it returns before any read.
    for (const char* call : {"OpenProcess", "GetProcAddress", "GetModuleHandleW"}) {
        SCOPED_TRACE(call);
        SetUp();
        m_services->AddThread(MakeThread(104, 0x7FFDD000, kBase));
        winmodel::FailCall(call);
        Probe(kBase, kSize);
        EXPECT_TRUE(ThreadAlive(kServicesPid, 104));
        EXPECT_TRUE(winmodel::CallsNamed("ReadProcessMemory").empty());
    }
}

} // namespace
