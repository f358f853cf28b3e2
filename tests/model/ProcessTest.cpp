// Processes of the model: opening, terminating, exit codes, handles, failures on request.
#include <gtest/gtest.h>

#include <tlhelp32.h>
#include <windows.h>
#include <winmodel.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// Each test starts from a reset model that holds three processes: pid 4, pid 680 with threads 684
// and 688, and pid 692. Tests can address them by these ids without creating them.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset comes first so that handles, call counts, injected failures and processes from an
        // earlier test do not carry over. The snapshot check in the termination test expects
        // exactly these three pids.
        winmodel::Reset();
        winmodel::AddProcess(4, 0, u"System");
        // The returned reference is kept so threads can be added. Each thread initialiser gives
        // the thread id, block address, stack base and start, which is the order the thread tests
        // read back from memory.
        winmodel::Process& services = winmodel::AddProcess(680, 624, u"services.exe");
        services.AddThread({684, 0x7FFDD000, 0x00090000, 0x0100A000});
        services.AddThread({688, 0x7FFDC000, 0x00190000, 0x0100B000});
        winmodel::AddProcess(692, 624, u"lsass.exe");
    }

    // This asks the model's list of open handles rather than the handle itself, because a closed
    // handle still holds the same value in the caller's variable.
    static bool IsOpen(HANDLE handle)
    {
        const std::vector<HANDLE> open = winmodel::OpenHandles();
        return std::find(open.begin(), open.end(), handle) != open.end();
    }
};

// The handle is opened without ever being closed by the fixture, so this test can check that the
// model's handle list empties completely after one close.
TEST_F(ProcessTest, HandlesAreTrackedUntilClosedAndASecondCloseIsSeen)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, 680);
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(IsOpen(process));
    // BadCloses collects close attempts on handles that were not open, so a valid open must leave
    // it empty.
    EXPECT_TRUE(winmodel::BadCloses().empty());

    EXPECT_TRUE(CloseHandle(process));
    EXPECT_FALSE(IsOpen(process));
    // The list is empty, not just missing this handle, because the fixture itself opens no
    // handles.
    EXPECT_TRUE(winmodel::OpenHandles().empty());

    // The last error is cleared first, so the check below proves that this CloseHandle set
    // ERROR_INVALID_HANDLE and not some earlier call.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(process));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ASSERT_EQ(winmodel::BadCloses().size(), 1u);
    // The recorded bad close keeps the handle value, widened to an integer, as its first argument.
    EXPECT_EQ(winmodel::BadCloses()[0].args[0], reinterpret_cast<std::uintptr_t>(process));
}

TEST_F(ProcessTest, OpenProcessRefusalsCarryThePlatformsErrors)
{
    // Pid 692 exists and is alive, so only the openFails switch can make its open fail. The other
    // two cases fail because the process is missing.
    winmodel::FindProcess(692)->openFails = true;
    struct Case {
        DWORD pid;
        DWORD error;
    };
    const Case cases[] = {
        {0, ERROR_INVALID_PARAMETER},    // the idle process
        {1234, ERROR_INVALID_PARAMETER}, // no such process
        {692, ERROR_ACCESS_DENIED},      // openFails
    };
    for (const Case& c : cases) {
        // This tags any failure with the pid, since the loop alone would not show which case
        // broke.
        SCOPED_TRACE(c.pid);
        SetLastError(0);
        EXPECT_EQ(OpenProcess(PROCESS_ALL_ACCESS, FALSE, c.pid), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A refused open must leave no handle behind.
    EXPECT_TRUE(winmodel::OpenHandles().empty());
}

TEST_F(ProcessTest, TerminateEndsTheProcessAndItsThreadsWithTheExitCode)
{
    HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, 680);
    ASSERT_NE(process, nullptr);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    // A live process reports STILL_ACTIVE, which is why the handle also asks for
    // PROCESS_QUERY_INFORMATION.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));

    // The exit code 7 is given to the process and to each of its threads, as the loop below
    // checks.
    EXPECT_TRUE(TerminateProcess(process, 7));
    ASSERT_TRUE(GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 7u);
    const winmodel::Process& ended = *winmodel::FindProcess(680);
    EXPECT_FALSE(ended.alive);
    for (const winmodel::Thread& thread : ended.threads) {
        EXPECT_FALSE(thread.alive);
        EXPECT_EQ(thread.exitCode, std::optional<DWORD>(7));
    }

    // An ended process refuses a second termination and can no longer be opened.
    SetLastError(0);
    // A second termination with code 9 is refused, and the first exit code, 7, stays in place.
    EXPECT_FALSE(TerminateProcess(process, 9));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(winmodel::FindProcess(680)->exitCode, std::optional<DWORD>(7));
    EXPECT_EQ(OpenProcess(PROCESS_TERMINATE, FALSE, 680), nullptr);
    // Thread 684 belonged to process 680 and ended with it, so it cannot be opened either.
    EXPECT_EQ(OpenThread(THREAD_TERMINATE, FALSE, 684), nullptr);
    // A handle opened before the process ended can still be closed normally.
    EXPECT_TRUE(CloseHandle(process));

    // And it leaves later snapshots.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // dwSize must equal the structure size; the snapshot test at the end shows that other sizes
    // are refused.
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    std::vector<DWORD> pids;
    // The walk stops at the first FALSE. The ended process 680 is skipped, leaving 4 and 692 in
    // the order they were added.
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        pids.push_back(entry.th32ProcessID);
    CloseHandle(snapshot);
    EXPECT_EQ(pids, (std::vector<DWORD>{4, 692}));
}

TEST_F(ProcessTest, TerminateNeedsTheRightAndTheModelsConsent)
{
    // Without PROCESS_TERMINATE in the mask, termination is refused even though the process is
    // alive and has terminateFails unset.
    HANDLE readOnly = OpenProcess(PROCESS_VM_READ | PROCESS_QUERY_INFORMATION, FALSE, 680);
    SetLastError(0);
    EXPECT_FALSE(TerminateProcess(readOnly, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // terminateFails lets the model refuse a termination that the handle's rights would otherwise
    // allow.
    winmodel::FindProcess(692)->terminateFails = true;
    HANDLE lsass = OpenProcess(PROCESS_TERMINATE, FALSE, 692);
    ASSERT_NE(lsass, nullptr);
    SetLastError(0);
    EXPECT_FALSE(TerminateProcess(lsass, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Querying needs its own right.
    DWORD code = 0;
    // The lsass handle was opened with PROCESS_TERMINATE only, so it lacks the query right.
    EXPECT_FALSE(GetExitCodeProcess(lsass, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // Neither refused termination ended its process.
    EXPECT_TRUE(winmodel::FindProcess(680)->alive);
    EXPECT_TRUE(winmodel::FindProcess(692)->alive);
    SetLastError(0);
    // A null handle is reported as an invalid handle, not as an access error.
    EXPECT_FALSE(TerminateProcess(nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(readOnly);
    CloseHandle(lsass);
}

TEST_F(ProcessTest, FailCallHitsOnlyTheNthCallOfThatName)
{
    // Only the second OpenProcess fails; the count is kept per call name and starts at 1.
    winmodel::FailCall("OpenProcess", 2);
    HANDLE first = OpenProcess(PROCESS_TERMINATE, FALSE, 680);
    // The last error is cleared just before the failing call, so the error read next comes from
    // that call.
    SetLastError(0);
    HANDLE second = OpenProcess(PROCESS_TERMINATE, FALSE, 680);
    const DWORD error = GetLastError();
    HANDLE third = OpenProcess(PROCESS_TERMINATE, FALSE, 680);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_NE(third, nullptr);
    CloseHandle(first);
    CloseHandle(third);

    // The injected failure is still recorded, with its arguments and a zero result, so three calls
    // give three entries.
    const std::vector<winmodel::Call> opens = winmodel::CallsNamed("OpenProcess");
    ASSERT_EQ(opens.size(), 3u);
    // The arguments are widened to 64 bits, so FALSE is stored as 0.
    EXPECT_EQ(opens[1].args, (std::vector<std::uint64_t>{PROCESS_TERMINATE, FALSE, 680}));
    EXPECT_EQ(opens[1].result, 0u);
}

// A misspelt name would inject nothing and match nothing, and the test would pass: the
// test API refuses a name the layer has no call of. The last-error calls are not recorded.
TEST_F(ProcessTest, NamesOfNoCallOfTheLayerAreRefused)
{
    // These are near misses: a typo, the wrong case, a wide suffix, the empty name, and a call
    // that is not recorded.
    for (const char* name : {"OpenProces", "openprocess", "OpenProcessW", "", "GetLastError"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(winmodel::IsKnownCall(name));
        EXPECT_THROW(winmodel::FailCall(name), std::invalid_argument);
        EXPECT_THROW(winmodel::CallsNamed(name), std::invalid_argument);
        EXPECT_THROW(winmodel::CallCount(name), std::invalid_argument);
    }
    // The error message quotes the refused name, so a typo is easy to spot in test output.
    try {
        // The form that also takes a pid checks the name too.
        winmodel::FailCall("OpenProces", 1, 680);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("\"OpenProces\""), std::string::npos) << error.what();
    }
    EXPECT_TRUE(winmodel::IsKnownCall("OpenProcess"));
    // The refused names left no trace, and no OpenProcess has been counted yet.
    EXPECT_EQ(winmodel::CallCount("OpenProcess"), 0u);
}

// Each call that names a process, directly or through a handle, honours the pid filter.
TEST_F(ProcessTest, FailCallWithAPidHitsOnlyCallsAboutThatProcess)
{
    // Each case names one call and gives a lambda that drives it once against a given process or
    // thread.
    struct Case {
        const char* call;
        // Lambdas without captures convert to this plain function pointer.
        bool (*attempt)(DWORD pid, DWORD tid); // true when the call succeeded
    };
    const Case cases[] = {
        {"OpenProcess",
         [](DWORD pid, DWORD) {
             HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
             return h != nullptr && CloseHandle(h);
         }},
        {"TerminateProcess",
         [](DWORD pid, DWORD) {
             // OpenProcess is not the injected call in this case, so the open succeeds and only
             // the named call meets the pid filter.
             HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
             const bool ok = TerminateProcess(h, 0) != FALSE;
             CloseHandle(h);
             return ok;
         }},
        {"ReadProcessMemory",
         [](DWORD pid, DWORD) {
             HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
             BYTE bytes[4];
             SIZE_T read = 0;
             const bool ok =
                 ReadProcessMemory(h, reinterpret_cast<LPCVOID>(0x10000), bytes, 4, &read) != FALSE;
             CloseHandle(h);
             return ok;
         }},
        {"OpenThread",
         [](DWORD, DWORD tid) {
             HANDLE h = OpenThread(THREAD_ALL_ACCESS, FALSE, tid);
             return h != nullptr && CloseHandle(h);
         }},
        {"TerminateThread",
         [](DWORD, DWORD tid) {
             HANDLE h = OpenThread(THREAD_ALL_ACCESS, FALSE, tid);
             const bool ok = TerminateThread(h, 0) != FALSE;
             CloseHandle(h);
             return ok;
         }},
        {"CloseHandle",
         [](DWORD pid, DWORD) {
             HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pid);
             // Here the handle is about process 100, so it is the close that fails for pid 100.
             return CloseHandle(h) != FALSE;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Resetting per case keeps one case's failures and counts out of the next. The reset also
        // drops the fixture's processes, so these two processes are built anew.
        winmodel::Reset();
        winmodel::AddProcess(100, 4, u"a.exe").AddThread({101, 0x7FFDD000, 0x00090000, 0x401000});
        winmodel::AddProcess(200, 4, u"b.exe").AddThread({201, 0x7FFDD000, 0x00090000, 0x401000});
        for (DWORD pid : {100u, 200u})
            winmodel::FindProcess(pid)->WriteDword(0x10000, 1);
        // With nth 0 and pid 100, the call about pid 100 fails, while the same call about pid 200,
        // made right after, succeeds.
        winmodel::FailCall(c.call, 0, 100);
        EXPECT_FALSE(c.attempt(100, 101));
        EXPECT_TRUE(c.attempt(200, 201));
    }
}

TEST_F(ProcessTest, PausedRecordingStillCountsAndInjects)
{
    winmodel::FailCall("OpenProcess", 2);
    // With recording off, calls are not stored, but they are still counted, and the injection
    // still sees the second open.
    winmodel::RecordCalls(false);
    HANDLE first = OpenProcess(PROCESS_TERMINATE, FALSE, 680);
    HANDLE second = OpenProcess(PROCESS_TERMINATE, FALSE, 680);
    winmodel::RecordCalls(true);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(winmodel::CallCount("OpenProcess"), 2u);
    EXPECT_TRUE(winmodel::CallsNamed("OpenProcess").empty());
    CloseHandle(first);
    // Recording is back on, so the close is both recorded and counted.
    EXPECT_EQ(winmodel::CallsNamed("CloseHandle").size(), 1u);
    EXPECT_EQ(winmodel::CallCount("CloseHandle"), 1u);
}

TEST_F(ProcessTest, StoppedCountingStillFailsTheNthCallAsked)
{
    winmodel::FailCall("OpenProcess", 2);
    // With counting off, the injected failure still hits the second open, so the injection does
    // not depend on this switch.
    winmodel::CountCalls(false);
    HANDLE first = OpenProcess(PROCESS_TERMINATE, FALSE, 680);
    HANDLE second = OpenProcess(PROCESS_TERMINATE, FALSE, 680);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(winmodel::CallCount("OpenProcess"), 2u);
    CloseHandle(first);
    // The close is not counted while counting is off, yet the record below still holds it.
    EXPECT_EQ(winmodel::CallCount("CloseHandle"), 0u);
    EXPECT_EQ(winmodel::CallsNamed("CloseHandle").size(), 1u) << "the record is another switch";

    // Reset turns counting back on, so even a close of a null handle counts once.
    winmodel::Reset();
    CloseHandle(nullptr);
    EXPECT_EQ(winmodel::CallCount("CloseHandle"), 1u) << "Reset counts again";
}

TEST_F(ProcessTest, SnapshotWalksInsistOnThe32BitEntrySizes)
{
    HANDLE processes = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // The module snapshot of 680 is taken before the module is pushed, which is why its walk below
    // finds nothing.
    HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 680);
    winmodel::FindProcess(680)->modules.push_back({u"ntdll.dll", 0x7C900000, 0xB2000});
    // Zero, 555, 557 and 568 are each refused with ERROR_BAD_LENGTH. Only 556 is accepted, as the
    // call after the loop shows.
    for (DWORD size : {0u, 555u, 557u, 568u}) {
        PROCESSENTRY32W entry{};
        entry.dwSize = size;
        SetLastError(0);
        EXPECT_FALSE(Process32FirstW(processes, &entry)) << size;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
    }
    PROCESSENTRY32W process{};
    process.dwSize = 556;
    EXPECT_TRUE(Process32FirstW(processes, &process));

    // For the module entry, 1064 is accepted, while zero, 1063 and 1080 are refused. The last
    // error is not checked in this loop.
    for (DWORD size : {0u, 1063u, 1080u}) {
        MODULEENTRY32W entry{};
        entry.dwSize = size;
        EXPECT_FALSE(Module32FirstW(modules, &entry)) << size;
    }
    MODULEENTRY32W module{};
    module.dwSize = 1064;
    SetLastError(0);
    // The snapshot was taken before the module was added: it shows none.
    EXPECT_FALSE(Module32FirstW(modules, &module));
    // An empty module walk ends with ERROR_NO_MORE_FILES, the same error that ends any walk.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    CloseHandle(processes);
    CloseHandle(modules);
}

} // namespace
