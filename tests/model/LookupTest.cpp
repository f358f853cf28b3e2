// Calls that name a process or a thread by id find it however the machine's lists came to
// be what they are, and a process snapshot is a copy of the moment it was taken.
#include <gtest/gtest.h>

#include <tlhelp32.h>
#include <windows.h>
#include <winmodel.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// The three values after the tid move with page, by 0x1000, 0x10000 and not at all, so threads
// made with different pages never share addresses. For example, page 3 gives 0x7FFD3000 and
// 0x00130000, while the last value stays 0x01001000.
winmodel::Thread MakeThread(DWORD tid, DWORD page)
{
    return {tid, 0x7FFD0000 + page * 0x1000, 0x00100000 + page * 0x10000, 0x01001000};
}

// Answers whether OpenProcess succeeds for pid, closing any handle at once so that checking leaves
// no open handle behind.
bool Opens(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (process != nullptr)
        CloseHandle(process);
    return process != nullptr;
}

// Ends the thread that OpenThread finds for the id: the process it belonged to, or null.
const winmodel::Process* EndThroughHandle(DWORD tid)
{
    // Null here means no live thread of that id can be opened, and that is what ends the loop in
    // AnIdHeldTwiceIsTheFirstOneAWalkMeets.
    HANDLE thread = OpenThread(THREAD_TERMINATE, FALSE, tid);
    if (thread == nullptr)
        return nullptr;
    // Exit code 7 marks the thread this call ended, so the walk below can tell it apart from
    // threads ended in other ways.
    EXPECT_TRUE(TerminateThread(thread, 7));
    CloseHandle(thread);
    // Walks every process in list order to find which copy of tid was just ended: the one that is
    // now not alive with exit code 7.
    for (winmodel::Process& process : winmodel::Processes()) {
        for (winmodel::Thread& each : process.threads) {
            if (each.tid == tid && each.exitCode == std::optional<DWORD>(7) && !each.alive) {
                // Resetting the code stops a later call from matching this same ended copy, so
                // each call reports the owner of the copy it ended itself.
                each.exitCode = 0; // counted once
                return &process;
            }
        }
    }
    return nullptr;
}

class LookupTest : public ::testing::Test {
protected:
    // Builds pids 100 to 109, each with parent 4 and one thread whose tid is pid * 10, made with
    // page pid - 100. For example, pid 103 holds tid 1030 made with page 3.
    void SetUp() override
    {
        winmodel::Reset();
        for (DWORD pid = 100; pid < 110; ++pid)
            winmodel::AddProcess(pid, 4, u"worker.exe").AddThread(MakeThread(pid * 10, pid - 100));
        // Looked up once, so that what follows changes a list already indexed.
        ASSERT_NE(winmodel::FindProcess(105), nullptr);
    }
};

// One kind of edit to the process list, with the pids that must and must not be found after it.
struct Change {
    const char* what;
    std::function<void()> make;
    std::vector<DWORD> found; // pids a call now opens
    std::vector<DWORD> gone;  // pids it no longer opens
};

TEST_F(LookupTest, ProcessesAreFoundAfterEveryKindOfChangeToTheList)
{
    // Each change starts again from SetUp's ten processes. For example, the replaced list moves
    // every pid up by 1000, so 100 becomes 1100 and 100 is gone.
    const Change changes[] = {
        {"a process added", [] { winmodel::AddProcess(200, 4, u"new.exe"); }, {200, 109}, {}},
        {"the list replaced by one of the same size",
         [] {
             std::vector<winmodel::Process> other = winmodel::Processes();
             for (winmodel::Process& process : other)
                 process.pid += 1000;
             // Assigning through the returned reference changes the list without AddProcess, so
             // FindProcess must notice the new contents on its own.
             winmodel::Processes() = other; // copied into the same storage
         },
         {1100, 1109},
         {100, 109}},
        {"an entry appended to the list taken before",
         [] {
             std::vector<winmodel::Process>& list = winmodel::Processes();
             // Looking up between taking the reference and appending makes the list indexed just
             // before push_back, which may reallocate; finding 101 afterwards shows the old
             // entries are still reached.
             ASSERT_NE(winmodel::FindProcess(101), nullptr);
             winmodel::Process added;
             added.pid = 300;
             list.push_back(added);
         },
         {300, 101},
         {}},
        {"the first process removed",
         [] { winmodel::Processes().erase(winmodel::Processes().begin()); },
         {101, 109},
         {100}},
        {"the machine reset", [] { winmodel::Reset(); }, {}, {100, 105}},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        // Changes are never undone, so SetUp rebuilds the machine before each one.
        SetUp();
        change.make();
        for (DWORD pid : change.found) {
            ASSERT_NE(winmodel::FindProcess(pid), nullptr) << pid;
            EXPECT_EQ(winmodel::FindProcess(pid)->pid, pid);
            // OpenProcess must agree with FindProcess on every pid.
            EXPECT_TRUE(Opens(pid)) << pid;
        }
        for (DWORD pid : change.gone) {
            EXPECT_EQ(winmodel::FindProcess(pid), nullptr) << pid;
            EXPECT_FALSE(Opens(pid)) << pid;
        }
    }
}

TEST_F(LookupTest, ThreadsAreFoundOnceAddedAndGoneOnceEnded)
{
    winmodel::Process& worker = *winmodel::FindProcess(103);
    worker.AddThread(MakeThread(5000, 20));
    // A fresh MakeThread with the same arguments gives the teb the stored thread should hold.
    EXPECT_EQ(worker.FindThread(5000)->teb, MakeThread(5000, 20).teb);
    HANDLE thread = OpenThread(THREAD_TERMINATE | THREAD_QUERY_INFORMATION, FALSE, 5000);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(TerminateThread(thread, 0));
    CloseHandle(thread);
    // Ending through the handle marks the modelled thread not alive, but FindThread still returns
    // it.
    EXPECT_FALSE(worker.FindThread(5000)->alive);
    EXPECT_EQ(OpenThread(THREAD_QUERY_INFORMATION, FALSE, 5000), nullptr);
    // FindThread looks only within the process it is called on.
    EXPECT_EQ(winmodel::FindProcess(104)->FindThread(5000), nullptr) << "another process's thread";

    // A process outside the machine finds its own threads.
    winmodel::Process aside;
    aside.pid = 77;
    aside.AddThread(MakeThread(7700, 1));
    ASSERT_NE(aside.FindThread(7700), nullptr);
    EXPECT_EQ(aside.FindThread(7700)->tid, 7700u);
    // A thread held only by a process outside the list cannot be opened, even though that process
    // finds it.
    EXPECT_EQ(OpenThread(THREAD_QUERY_INFORMATION, FALSE, 7700), nullptr) << "not on the machine";
}

TEST_F(LookupTest, AnIdHeldTwiceIsTheFirstOneAWalkMeets)
{
    // The second pid 105 is appended after the worker, and FindProcess returns the first entry it
    // meets.
    winmodel::AddProcess(105, 4, u"second.exe");
    EXPECT_EQ(winmodel::FindProcess(105)->exe, u"worker.exe");

    // Thread 777 in three processes: the first live process holding it live owns it.
    winmodel::FindProcess(102)->AddThread(MakeThread(777, 2));
    winmodel::AddProcess(120, 4, u"third.exe").AddThread(MakeThread(777, 3));
    winmodel::AddProcess(121, 4, u"fourth.exe").AddThread(MakeThread(777, 4));
    // With 102 marked dead, the first end skips 102's copy and hits 120's. With 102 alive again,
    // the loop ends 102's copy and then 121's. After that no live copy is left, so the null return
    // stops the loop, giving 120, 102, 121.
    const std::vector<DWORD> owners = [] {
        std::vector<DWORD> ended;
        winmodel::FindProcess(102)->alive = false;
        ended.push_back(EndThroughHandle(777)->pid);
        winmodel::FindProcess(102)->alive = true;
        for (const winmodel::Process* owner = EndThroughHandle(777); owner; owner = EndThroughHandle(777))
            ended.push_back(owner->pid);
        return ended;
    }();
    EXPECT_EQ(owners, (std::vector<DWORD>{120, 102, 121}));

    // Within one process the first thread of an id answers, even when it has ended.
    winmodel::Process& twice = winmodel::AddProcess(130, 4, u"twice.exe");
    // The ended copy comes first.
    twice.AddThread(MakeThread(888, 1)).alive = false;
    twice.AddThread(MakeThread(888, 2));
    EXPECT_FALSE(winmodel::FindProcess(130)->FindThread(888)->alive);
    // OpenThread does not fall through to the live second copy once the first copy of the id has
    // ended.
    EXPECT_EQ(OpenThread(THREAD_QUERY_INFORMATION, FALSE, 888), nullptr);
}

TEST_F(LookupTest, AProcessSnapshotIsACopyOfItsMoment)
{
    // Leaves pid 101 with no live thread, so its entry counts 0 threads.
    winmodel::FindProcess(101)->threads[0].alive = false;
    // Gives pid 102 a second thread, so its entry counts 2.
    winmodel::FindProcess(102)->AddThread(MakeThread(1021, 5));
    winmodel::FindProcess(103)->exe = std::u16string(300, u'x'); // cut to 259 units
    // Everything changed after this point must not show in the snapshot: 104 is still listed, 105
    // keeps its old name, and 150 is absent.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    winmodel::FindProcess(104)->alive = false;
    winmodel::FindProcess(105)->exe = u"renamed.exe";
    winmodel::AddProcess(150, 4, u"later.exe");

    std::vector<PROCESSENTRY32W> entries;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    // Process32FirstW starts the walk and Process32NextW continues it until it returns FALSE.
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        entries.push_back(entry);
    CloseHandle(snapshot);
    // Ten entries, pids 100 to 109: 150 was added too late, and 104 ending later does not remove
    // it.
    ASSERT_EQ(entries.size(), 10u);
    for (size_t i = 0; i < entries.size(); ++i) {
        const DWORD pid = static_cast<DWORD>(100 + i);
        SCOPED_TRACE(pid);
        EXPECT_EQ(entries[i].th32ProcessID, pid);
        EXPECT_EQ(entries[i].th32ParentProcessID, 4u);
        EXPECT_EQ(entries[i].cntThreads, pid == 101 ? 0u : pid == 102 ? 2u : 1u);
        const std::u16string name = entries[i].szExeFile;
        EXPECT_EQ(name, pid == 103 ? std::u16string(259, u'x') : u"worker.exe");
    }
}

} // namespace
