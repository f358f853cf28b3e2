/*
 * Keeps the single modelled machine in one function-local static, holding the process list, the
 * token privileges, the handle table, the call record and the failures that tests ask for. Tests
 * fill the machine with AddProcess and TokenPrivileges and plan failures with FailCall. Each
 * modelled call builds a CallRecorder, asks Injected whether a planned failure matches its name,
 * its per-name count and its process, and lets Finish append the call to the record while
 * recording is on. NewHandle hands out handle values, and CloseObject removes them and logs closes
 * of unknown values. Reset replaces the whole state, so it discards everything added before it.
 */
#include "ModelCore.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace winmodel {
namespace {

// A planned failure. An nth of 0 matches every call of the name; any other nth matches only the
// call whose per-name count equals it. A set pid limits the failure to calls on that process.
struct Failure {
    std::string name;
    unsigned nth;
    std::optional<DWORD> pid;
};

// The one modelled machine and the state of the layer over it.
struct MachineState {
    std::vector<Process> processes;
    std::vector<Privilege> privileges;
    // Keyed by the handle's integer value. The map owns each object, so erasing an entry destroys
    // it.
    std::map<std::uintptr_t, std::unique_ptr<detail::Object>> handles;
    // Starts at 4 and grows by 4 (0x4, 0x8, 0xC, ...), so a handle value is never null.
    std::uintptr_t nextHandle = 0x4;
    std::vector<Call> calls;
    // CloseHandle calls whose value was not in the table. They are kept whether or not recording
    // is on.
    std::vector<Call> badCloses;
    std::vector<Failure> failures;
    // std::less<> lets CountCall look a name up by string_view without building a std::string.
    std::map<std::string, unsigned, std::less<>> callCounts;
    bool recording = true;
};

MachineState& State()
{
    // A function-local static, built on first use and shared by every call and every test in the
    // process.
    static MachineState state;
    return state;
}

// Per thread, so a failing call on one thread leaves what GetLastError reports on another
// untouched.
thread_local DWORD g_lastError = ERROR_SUCCESS;

// Every call of the layer, for FailCall's check of its names.
const char* const kKnownCalls[] = {
    "GetLastError", "SetLastError", "CloseHandle", "GetCurrentProcess", "GetCurrentProcessId",
    "OpenProcessToken", "LookupPrivilegeValueW", "AdjustTokenPrivileges", "OpenProcess",
    "TerminateProcess", "GetExitCodeProcess", "ReadProcessMemory", "OpenThread", "TerminateThread",
    "GetModuleHandleW", "GetProcAddress", "CreateToolhelp32Snapshot", "Process32FirstW",
    "Process32NextW", "Module32FirstW", "Module32NextW", "ExpandEnvironmentStringsW",
    "FindFirstFileW", "FindNextFileW", "FindClose", "CreateFileW", "GetFileSize",
    "CreateFileMappingW", "MapViewOfFile", "UnmapViewOfFile", "MoveFileExW", "DeleteFileW",
    "GetFileVersionInfoSizeW", "GetFileVersionInfoW", "VerQueryValueW",
};

}  // namespace

void Reset()
{
    MachineState& state = State();
    // Assigning a fresh MachineState empties every list and map, restarts handle values at 0x4 and
    // turns recording back on. Destroying the old map frees its objects.
    state = MachineState{};
    // SeDebugPrivilege and two companions, as a full administrator token holds them.
    state.privileges = {
        {u"SeShutdownPrivilege", {19, 0}, false},
        {u"SeDebugPrivilege", {20, 0}, false},
        {u"SeChangeNotifyPrivilege", {23, 0}, true},
    };
    // Only the calling thread's last error is cleared, since the variable is thread_local.
    g_lastError = ERROR_SUCCESS;
}

Process& AddProcess(DWORD pid, DWORD ppid, const std::u16string& exe)
{
    Process process;
    process.pid = pid;
    process.ppid = ppid;
    process.exe = exe;
    State().processes.push_back(std::move(process));
    // The reference points into the vector, so a later AddProcess that reallocates invalidates it.
    return State().processes.back();
}

Process* FindProcess(DWORD pid)
{
    // A linear scan that returns the first process with the pid, so a later process with a
    // duplicate pid is not found here.
    for (Process& process : State().processes) {
        if (process.pid == pid)
            return &process;
    }
    return nullptr;
}

std::vector<Process>& Processes() { return State().processes; }

std::vector<Privilege>& TokenPrivileges() { return State().privileges; }

bool IsKnownCall(const std::string& name)
{
    // An exact, case-sensitive match; std::find compares each const char* with the std::string
    // through operator==.
    return std::find(std::begin(kKnownCalls), std::end(kKnownCalls), name) != std::end(kKnownCalls);
}

void FailCall(const std::string& name, unsigned nth, std::optional<DWORD> pid)
{
    // Failures accumulate until Reset and none is used up by a match, so an nth of 0 fails every
    // later call of that name.
    State().failures.push_back({name, nth, pid});
}

const std::vector<Call>& Calls() { return State().calls; }

std::vector<Call> CallsNamed(const std::string& name)
{
    std::vector<Call> named;
    for (const Call& call : State().calls) {
        if (call.name == name)
            named.push_back(call);
    }
    return named;
}

// callCounts is left as it is, so the per-name numbering that nth matches continues across a
// clear.
void ClearCalls() { State().calls.clear(); }

unsigned CallCount(const std::string& name)
{
    const auto& counts = State().callCounts;
    auto it = counts.find(name);
    // A name never counted gives 0 without adding an entry.
    return it == counts.end() ? 0 : it->second;
}

// When off, Finish stops appending calls, while CloseObject still adds bad closes.
void RecordCalls(bool on) { State().recording = on; }

std::vector<HANDLE> OpenHandles()
{
    std::vector<HANDLE> open;
    // The map's order gives the handles in ascending value, which is also the order in which they
    // were created.
    for (const auto& entry : State().handles)
        open.push_back(reinterpret_cast<HANDLE>(entry.first));
    return open;
}

std::vector<Call> BadCloses() { return State().badCloses; }

namespace detail {

HANDLE NewHandle(std::unique_ptr<Object> object)
{
    MachineState& state = State();
    // Values are never reused, so a second close of a handle is always seen.
    const std::uintptr_t value = state.nextHandle;
    state.nextHandle += 4;
    state.handles.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

Object* FindObject(HANDLE handle)
{
    auto it = State().handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == State().handles.end() ? nullptr : it->second.get();
}

bool CloseObject(HANDLE handle, const Call& call)
{
    MachineState& state = State();
    // erase returns the number of entries removed, which is 0 for an unknown or already closed
    // value. That call is then kept for BadCloses.
    if (state.handles.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) {
        state.badCloses.push_back(call);
        return false;
    }
    return true;
}

unsigned CountCall(const char* name)
{
    auto& counts = State().callCounts;
    // The string_view look-up relies on the transparent comparator. The std::string key is built
    // only on the first call of a name.
    auto it = counts.find(std::string_view(name));
    if (it == counts.end())
        it = counts.emplace(name, 0).first;
    // Pre-increment makes the count start at 1: the first call of a name returns 1 and the second
    // returns 2.
    return ++it->second;
}

bool IsRecording() { return State().recording; }

bool CallRecorder::Injected(std::optional<DWORD> pid) const
{
    // A failure matches when its name equals the recorder's, its nth is 0 or equals the recorder's
    // count, and its pid is unset or equals the pid given. A failure bound to a pid never matches
    // a call made without one.
    for (const Failure& failure : State().failures) {
        if (failure.name != m_name)
            continue;
        if (failure.nth != 0 && failure.nth != m_count)
            continue;
        if (failure.pid && (!pid || *pid != *failure.pid))
            continue;
        return true;
    }
    return false;
}

void CallRecorder::Finish()
{
    // The recorder is done with the call once it returns.
    if (m_recording)
        State().calls.push_back(std::move(m_call));
}

}  // namespace detail
}  // namespace winmodel

extern "C" {

DWORD WINAPI GetLastError() { return winmodel::g_lastError; }

void WINAPI SetLastError(DWORD errorCode) { winmodel::g_lastError = errorCode; }

BOOL WINAPI CloseHandle(HANDLE object)
{
    winmodel::detail::CallRecorder call("CloseHandle", object);
    const winmodel::detail::Object* target = winmodel::detail::FindObject(object);
    // The handle's owner is passed, so a failure bound to a pid can target handles of one process.
    // An unknown handle passes none.
    if (call.Injected(target ? target->OwnerProcessId() : std::nullopt))
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    // The current-process pseudo handle closes without effect, as on Windows; the engine
    // never means to close it, so the test sees it among the bad closes.
    if (object == INVALID_HANDLE_VALUE) {
        winmodel::detail::CloseObject(object, call.Current());
        return call.Return(TRUE);
    }
    // A value never issued, or one closed already, fails with ERROR_INVALID_HANDLE and is logged
    // among the bad closes.
    if (!winmodel::detail::CloseObject(object, call.Current()))
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    return call.Return(TRUE);
}
}
