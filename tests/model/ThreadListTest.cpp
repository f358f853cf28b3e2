// The system's thread list, the start-address query, system-account processes and the
// phases that fault entries count in, as the model offers them and machine files describe them.
#include <gtest/gtest.h>

#include <tlhelp32.h>
#include <windows.h>
#include <winmodel.h>
#include <winmodel_file.h>

#include <utility>
#include <vector>

namespace {

// This is the signature through which tests call the NtQueryInformationThread export; it returns a
// status code, and 0 means success.
typedef LONG(WINAPI* QueryThread)(HANDLE thread, int informationClass, PVOID information, ULONG length,
                                  ULONG* returnLength);
// This is the information class for the start-address query. Class 0 is used below for basic
// information, and class 1 is refused.
constexpr int kStartAddressClass = 9;
// These are status values compared with the query results. The cast keeps each high-bit constant
// as a negative LONG.
constexpr LONG kAccessDenied = static_cast<LONG>(0xC0000022);
constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr LONG kInvalidHandle = static_cast<LONG>(0xC0000008);
constexpr LONG kInvalidClass = static_cast<LONG>(0xC0000003);

// This looks the export up in the model's ntdll. Casting through a plain function pointer type
// turns the FARPROC into the typed signature.
QueryThread FindQuery()
{
    const FARPROC proc = GetProcAddress(GetModuleHandleW(u"ntdll.dll"), "NtQueryInformationThread");
    return reinterpret_cast<QueryThread>(reinterpret_cast<void (*)()>(proc));
}

// Returns (owner pid, tid) pairs in snapshot order by walking until Thread32Next fails.
std::vector<std::pair<DWORD, DWORD>> ListThreads()
{
    std::vector<std::pair<DWORD, DWORD>> threads;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    // EXPECT is used rather than ASSERT, because ASSERT cannot return from a function that returns
    // a value.
    EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        threads.emplace_back(entry.th32OwnerProcessID, entry.th32ThreadID);
    // A walk that ran out normally leaves ERROR_NO_MORE_FILES; any other error means the walk
    // stopped early.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    CloseHandle(snapshot);
    return threads;
}

// The fixture gives process 680 threads 684 and 712, and process 900 thread 904. Thread 712 holds
// a stack word that differs from its start.
class ThreadListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winmodel::Reset();
        winmodel::Process& services = winmodel::AddProcess(680, 624, u"services.exe");
        services.AddThread({684, 0x7FFDD000, 0x00090000, 0x0100A000});
        // The thread is built as a local so stackWord can be set before AddThread. The braces give
        // tid, block, stack base and start.
        winmodel::Thread hidden{712, 0x7FFDC000, 0x00A70000, 0x10001234};
        hidden.stackWord = 0x7C8106F9; // a start routine of kernel32, as later Windows keep it
        services.AddThread(hidden);
        winmodel::AddProcess(900, 4, u"other.exe").AddThread({904, 0x7FFDF000, 0x00130000, 0x00401000});
    }
};

TEST_F(ThreadListTest, TheSnapshotListsEveryLiveThreadWithItsOwner)
{
    // This ends one thread of a live process and adds a wholly dead process, so the expected list
    // drops both 904 and 952.
    winmodel::FindProcess(900)->FindThread(904)->alive = false;
    winmodel::AddProcess(950, 4, u"gone.exe").AddThread({952, 0x7FFDE000, 0x00130000, 0});
    winmodel::FindProcess(950)->alive = false;
    // The listing follows the order in which processes and threads were added.
    const std::vector<std::pair<DWORD, DWORD>> expected = {{680, 684}, {680, 712}};
    EXPECT_EQ(ListThreads(), expected);

    // A process snapshot lists no thread; a short entry is refused.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    EXPECT_FALSE(Thread32First(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    CloseHandle(snapshot);
    snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    // An entry four bytes short of the structure size is refused with ERROR_BAD_LENGTH.
    entry.dwSize = sizeof(entry) - 4;
    EXPECT_FALSE(Thread32First(snapshot, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
    CloseHandle(snapshot);
    // A null snapshot handle fails with ERROR_INVALID_HANDLE, even when calling Next.
    EXPECT_FALSE(Thread32Next(nullptr, &entry));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ThreadListTest, TheQueryAnswersTheStartWhateverTheStackHolds)
{
    const QueryThread query = FindQuery();
    ASSERT_NE(query, nullptr);
    // THREAD_QUERY_INFORMATION is the right this query needs; a handle with only the terminate
    // right is refused further down.
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, 712);
    ASSERT_NE(thread, nullptr);
    PVOID start = nullptr;
    ULONG length = 0;
    // The query returns 0x10001234, the thread's start, rather than the word 0x7C8106F9 set in the
    // stack. The returned length equals a pointer's size.
    EXPECT_EQ(query(thread, kStartAddressClass, &start, sizeof(start), &length), 0);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(start), 0x10001234u);
    EXPECT_EQ(length, sizeof(start));

    // The stack holds the word given instead, where the probe reads it.
    HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, 680);
    DWORD word = 0;
    SIZE_T read = 0;
    ASSERT_TRUE(
        ReadProcessMemory(process, reinterpret_cast<LPCVOID>(ULONG_PTR{0x00A70000 - 12}), &word, 4, &read));
    EXPECT_EQ(word, 0x7C8106F9u);
    CloseHandle(process);

    // A 4-byte buffer is refused with kLengthMismatch here, while a null returnLength is accepted.
    EXPECT_EQ(query(thread, kStartAddressClass, &start, 4, nullptr), kLengthMismatch);
    EXPECT_EQ(query(thread, 1, &start, sizeof(start), nullptr), kInvalidClass);
    // ThreadBasicInformation: its client id names the owner, as the follow-up asks.
    struct {
        LONG exitStatus;
        PVOID teb;
        HANDLE process;
        HANDLE thread;
        ULONG_PTR affinity;
        LONG priority;
        LONG basePriority;
    } basics = {};
    ASSERT_EQ(query(thread, 0, &basics, sizeof(basics), nullptr), 0);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(basics.process), 680u);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(basics.thread), 712u);
    // Eight bytes is too short for the whole structure.
    EXPECT_EQ(query(thread, 0, &basics, 8, nullptr), kLengthMismatch);
    EXPECT_EQ(query(nullptr, kStartAddressClass, &start, sizeof(start), nullptr), kInvalidHandle);
    CloseHandle(thread);
    HANDLE terminateOnly = OpenThread(THREAD_TERMINATE, FALSE, 712);
    EXPECT_EQ(query(terminateOnly, kStartAddressClass, &start, sizeof(start), nullptr), kAccessDenied);
    CloseHandle(terminateOnly);

    // Only ntdll exports it.
    EXPECT_EQ(GetProcAddress(GetModuleHandleW(u"kernel32"), "NtQueryInformationThread"), nullptr);
    // The lookup fails with ERROR_PROC_NOT_FOUND, not with a null result alone.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST_F(ThreadListTest, ASystemProcessNeedsTheDebugPrivilegeBeyondQueries)
{
    // Only 680 is marked as needing the privilege; 900 stays unmarked and serves as the control
    // below.
    winmodel::FindProcess(680)->needsDebugPrivilege = true;
    struct Case {
        DWORD process;
        DWORD thread;
        bool granted;
    };
    for (const bool enabled : {false, true}) {
        winmodel::TokenPrivileges()[1].enabled = enabled; // SeDebugPrivilege
        // The first two cases ask only for query rights and are granted either way. Memory reads,
        // terminate and all-access are granted only when the privilege is enabled.
        const Case cases[] = {
            {PROCESS_QUERY_LIMITED_INFORMATION, THREAD_QUERY_INFORMATION, true},
            {PROCESS_QUERY_INFORMATION | 0x00100000, THREAD_QUERY_LIMITED_INFORMATION, true},
            {PROCESS_VM_READ, THREAD_TERMINATE, enabled},
            {PROCESS_ALL_ACCESS, THREAD_ALL_ACCESS, enabled},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << enabled << " " << c.process);
            HANDLE process = OpenProcess(c.process, FALSE, 680);
            HANDLE thread = OpenThread(c.thread, FALSE, 712);
            EXPECT_EQ(process != nullptr, c.granted);
            EXPECT_EQ(thread != nullptr, c.granted);
            if (!c.granted) {
                // Both opens were refused, so this error is the one left by the later call,
                // OpenThread.
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            }
            // For refused opens, these are closes of null handles, and their results are not
            // checked.
            CloseHandle(process);
            CloseHandle(thread);
        }
        // Other processes need nothing.
        HANDLE other = OpenProcess(PROCESS_ALL_ACCESS, FALSE, 900);
        EXPECT_NE(other, nullptr);
        CloseHandle(other);
    }
}

TEST_F(ThreadListTest, AFailureCountsTheCallsOfItsPhaseAlone)
{
    // There are three injections: the second OpenProcess in the run phase, the first OpenThread in
    // the survey phase, and the fourth OpenThread counted over every phase.
    winmodel::FailCall("OpenProcess", 2, std::nullopt, winmodel::CallPhase::Run);
    winmodel::FailCall("OpenThread", 1, std::nullopt, winmodel::CallPhase::Survey);
    winmodel::FailCall("OpenThread", 4, std::nullopt, winmodel::CallPhase::Any);
    auto opens = [](DWORD pid) {
        HANDLE process = OpenProcess(PROCESS_VM_READ, FALSE, pid);
        CloseHandle(process);
        return process != nullptr;
    };
    auto openThread = [] {
        HANDLE thread = OpenThread(THREAD_TERMINATE, FALSE, 684);
        CloseHandle(thread);
        return thread != nullptr;
    };
    // In the survey phase both process opens pass, because the run count does not move. The first
    // thread open fails, and the second passes.
    winmodel::SetCallPhase(winmodel::CallPhase::Survey);
    EXPECT_TRUE(opens(680));
    EXPECT_TRUE(opens(680)); // the survey's second open is not the run's
    EXPECT_FALSE(openThread());
    EXPECT_TRUE(openThread());
    winmodel::SetCallPhase(winmodel::CallPhase::Run);
    // The run phase has its own count, so its second open fails. Its thread opens are the third
    // and fourth overall, so the fourth fails through the Any entry.
    EXPECT_TRUE(opens(680));
    EXPECT_FALSE(opens(680));
    EXPECT_TRUE(openThread());
    EXPECT_FALSE(openThread()); // the fourth of all
    // Any only filters injections; it cannot be set as the current phase.
    EXPECT_THROW(winmodel::SetCallPhase(winmodel::CallPhase::Any), std::invalid_argument);
}

TEST_F(ThreadListTest, MachineFilesDescribeTheWitnessFields)
{
    // A fail entry with no "during" means run, so the three entries match the injections in the
    // previous test.
    winmodel::LoadMachineText(R"({"processes": [
        {"pid": 680, "ppid": 624, "exe": "services.exe", "needsDebugPrivilege": true,
         "threads": [{"tid": 712, "teb": "0x7FFDC000", "stackBase": "0x00A70000", "start": "0x10001234",
                      "stackWord": "0x7C8106F9"},
                     {"tid": 716, "teb": "0x7FFDB000", "stackBase": "0x00B70000", "start": "0x10001000"}]}],
      "fail": [{"call": "OpenThread", "nth": 1}, {"call": "OpenThread", "nth": 1, "during": "survey"},
               {"call": "OpenThread", "nth": 4, "during": "any"}]})",
                              "m.json");
    winmodel::Process& services = *winmodel::FindProcess(680);
    EXPECT_TRUE(services.needsDebugPrivilege);
    EXPECT_EQ(services.FindThread(712)->stackWord, std::optional<DWORD>(0x7C8106F9));
    EXPECT_EQ(services.FindThread(716)->stackWord, std::nullopt);

    // "run" by default: the run's first open fails, the survey's first too, and the fourth of all.
    winmodel::SetCallPhase(winmodel::CallPhase::Survey);
    // The survey entry fails this survey open. In the run phase, the first open fails, the next is
    // the third overall and passes, and the one after is the fourth overall and fails.
    EXPECT_EQ(OpenThread(THREAD_QUERY_INFORMATION, FALSE, 716), nullptr);
    winmodel::SetCallPhase(winmodel::CallPhase::Run);
    EXPECT_EQ(OpenThread(THREAD_QUERY_INFORMATION, FALSE, 716), nullptr);
    HANDLE second = OpenThread(THREAD_QUERY_INFORMATION, FALSE, 716);
    EXPECT_NE(second, nullptr);
    CloseHandle(second);
    EXPECT_EQ(OpenThread(THREAD_QUERY_INFORMATION, FALSE, 716), nullptr);

    struct Case {
        const char* text;
        const char* message;
    };
    // Each message names the file, the path of the bad field in the JSON, and what was expected
    // there.
    const Case cases[] = {
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "needsDebugPrivilege": "yes"}]})",
         "x.json: processes[0].needsDebugPrivilege: expected true or false"},
        {R"({"processes": [{"pid": 4, "ppid": 0, "exe": "a", "threads": [{"tid": 8, "teb": "0x7FFDD000",
            "stackBase": 65536, "start": 0, "stackWord": -1}]}]})",
         "x.json: processes[0].threads[0].stackWord: number must not be negative"},
        {R"({"processes": [], "fail": [{"call": "OpenThread", "during": "scan"}]})",
         "x.json: fail[0].during: expected \"run\", \"survey\" or \"any\""},
        {R"({"processes": [], "fail": [{"call": "OpenThread", "during": 1}]})",
         "x.json: fail[0].during: expected \"run\", \"survey\" or \"any\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            winmodel::LoadMachineText(c.text, "x.json");
            ADD_FAILURE() << "accepted";
        } catch (const winmodel::MachineFileError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

} // namespace
