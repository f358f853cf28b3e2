// Tool-help snapshots: a copy of the process list, of every thread of the system, or of one
// process's modules, at the moment of the call.
#include <tlhelp32.h>
#include <windows.h>

#include <algorithm>
#include <string_view>

#include "ModelCore.h"
#include "ModelState.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;

namespace {

// One process as the snapshot saw it; its name lies in the snapshot's one buffer of names.
struct ProcessRow {
    DWORD pid = 0;
    DWORD ppid = 0;
    DWORD threads = 0; // live ones
    // nameAt and nameLength locate the name inside SnapshotObject::names; a row holds no string of
    // its own.
    size_t nameAt = 0;
    size_t nameLength = 0;
};

// The lists are copied when the snapshot is created, so later changes to the model never show in a
// walk. Each list has its own cursor, which First resets and each fill advances, so the process,
// module and thread walks of one snapshot do not disturb one another.
struct SnapshotObject : winmodel::detail::Object {
    DWORD flags = 0;
    std::vector<ProcessRow> processes;
    std::u16string names;
    std::vector<winmodel::Module> modules;
    // The pid whose modules were taken, reported in every module entry; it stays 0 when no module
    // list was taken.
    DWORD modulesOf = 0;
    std::vector<std::pair<DWORD, DWORD>> threads; // owner pid and tid of each live thread
    size_t nextProcess = 0;
    size_t nextModule = 0;
    size_t nextThread = 0;
};

// Into an entry just zeroed: the name, cut to leave room for its NUL.
template <size_t N> void CopyName(WCHAR (&target)[N], std::u16string_view source)
{
    // At most N - 1 characters are copied, so the last element keeps the zero left by the
    // clearing; szExeFile, MAX_PATH wide, holds 259 at most.
    std::copy_n(source.data(), std::min(source.size(), N - 1), target);
}

BOOL FillProcess(CallRecorder& call, HANDLE snapshot, LPPROCESSENTRY32W entry, bool first)
{
    SnapshotObject* object = winmodel::detail::Lookup<SnapshotObject>(snapshot);
    if (object == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    // The size must match exactly, unlike FillThread, which takes any larger size.
    if (entry == nullptr || entry->dwSize != sizeof(PROCESSENTRY32W))
        return call.Fail(FALSE, ERROR_BAD_LENGTH);
    if (first)
        object->nextProcess = 0;
    // Past the end the cursor stays put, so every further Next call fails with ERROR_NO_MORE_FILES
    // until First rewinds it; a snapshot taken without TH32CS_SNAPPROCESS fails on its first call.
    if (object->nextProcess >= object->processes.size())
        return call.Fail(FALSE, ERROR_NO_MORE_FILES);

    const ProcessRow& process = object->processes[object->nextProcess++];
    // dwSize is saved across the clearing, which also wipes any fields left from the previous
    // entry.
    const DWORD size = entry->dwSize;
    *entry = PROCESSENTRY32W{};
    entry->dwSize = size;
    entry->th32ProcessID = process.pid;
    entry->th32ParentProcessID = process.ppid;
    entry->cntThreads = process.threads;
    entry->pcPriClassBase = 8;
    CopyName(entry->szExeFile, std::u16string_view(object->names).substr(process.nameAt, process.nameLength));
    return call.Return(TRUE);
}

BOOL FillModule(CallRecorder& call, HANDLE snapshot, LPMODULEENTRY32W entry, bool first)
{
    SnapshotObject* object = winmodel::detail::Lookup<SnapshotObject>(snapshot);
    if (object == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    if (entry == nullptr || entry->dwSize != sizeof(MODULEENTRY32W))
        return call.Fail(FALSE, ERROR_BAD_LENGTH);
    if (first)
        object->nextModule = 0;
    if (object->nextModule >= object->modules.size())
        return call.Fail(FALSE, ERROR_NO_MORE_FILES);

    const winmodel::Module& module = object->modules[object->nextModule++];
    const DWORD size = entry->dwSize;
    *entry = MODULEENTRY32W{};
    entry->dwSize = size;
    entry->th32ModuleID = 1;
    entry->th32ProcessID = object->modulesOf;
    entry->GlblcntUsage = 0xFFFF;
    entry->ProccntUsage = 0xFFFF;
    entry->modBaseAddr = module.base;
    entry->modBaseSize = module.size;
    entry->hModule = module.base;
    CopyName(entry->szModule, module.name);
    // The path is the system directory followed by the module name, cut like the name to the
    // array's length.
    CopyName(entry->szExePath, u"C:\\WINDOWS\\system32\\" + module.name);
    return call.Return(TRUE);
}

BOOL FillThread(CallRecorder& call, HANDLE snapshot, LPTHREADENTRY32 entry, bool first)
{
    SnapshotObject* object = winmodel::detail::Lookup<SnapshotObject>(snapshot);
    if (object == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    // Any size of at least THREADENTRY32 is accepted, and the caller's size is written back.
    if (entry == nullptr || entry->dwSize < sizeof(THREADENTRY32))
        return call.Fail(FALSE, ERROR_BAD_LENGTH);
    if (first)
        object->nextThread = 0;
    if (object->nextThread >= object->threads.size())
        return call.Fail(FALSE, ERROR_NO_MORE_FILES);

    const auto [pid, tid] = object->threads[object->nextThread++];
    const DWORD size = entry->dwSize;
    *entry = THREADENTRY32{};
    entry->dwSize = size;
    entry->th32ThreadID = tid;
    entry->th32OwnerProcessID = pid;
    entry->tpBasePri = 8;
    return call.Return(TRUE);
}

// The live processes, with their names in one buffer: a snapshot costs two allocations
// however many processes it holds.
void TakeProcesses(SnapshotObject& object)
{
    // A first pass sums the live names' lengths so that the name buffer is reserved once; the rows
    // are reserved for every process, dead ones included, as an upper bound.
    const std::vector<winmodel::Process>& processes = winmodel::detail::State().processes;
    size_t length = 0;
    for (const winmodel::Process& process : processes)
        length += process.alive ? process.exe.size() : 0;
    object.names.reserve(length);
    object.processes.reserve(processes.size());
    for (const winmodel::Process& process : processes) {
        if (!process.alive)
            continue;
        // Only live threads are counted for cntThreads, the same test LiveThreads applies to the
        // thread list.
        const auto threads = std::count_if(process.threads.begin(), process.threads.end(),
                                           [](const winmodel::Thread& thread) { return thread.alive; });
        // nameAt is the buffer's length before this name is appended: a.exe then bb.exe give rows
        // at 0 with length 5 and at 5 with length 6, in a buffer of 11.
        object.processes.push_back({process.pid, process.ppid, static_cast<DWORD>(threads),
                                    object.names.size(), process.exe.size()});
        object.names += process.exe;
    }
}

// Every live thread of every live process: the system ignores the process id for threads.
std::vector<std::pair<DWORD, DWORD>> LiveThreads()
{
    // Pairs follow the order of the process list and of each process's threads; a live thread of a
    // dead process is left out.
    std::vector<std::pair<DWORD, DWORD>> threads;
    for (const winmodel::Process& process : winmodel::detail::State().processes) {
        for (const winmodel::Thread& thread : process.threads) {
            if (process.alive && thread.alive)
                threads.emplace_back(process.pid, thread.tid);
        }
    }
    return threads;
}

// One step of a snapshot's walk: the call is recorded, a fault ends the list, and fill reads
// the next entry.
template <class Entry, class Fill> BOOL Step(CallId id, HANDLE snapshot, Entry* entry, bool first, Fill fill)
{
    CallRecorder call(id, snapshot, entry);
    // An injected fault reports the end of the list, so a caller's loop stops as though the
    // snapshot were exhausted; the handle is not looked up and no cursor moves.
    if (call.Injected())
        return call.Fail(FALSE, ERROR_NO_MORE_FILES);
    // fill receives this recorder, so its Fail or Return records the outcome of the call.
    return fill(call, snapshot, entry, first);
}

} // namespace

extern "C" {

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD processId)
{
    CallRecorder call(CallId::CreateToolhelp32Snapshot, flags, processId);
    if (call.Injected(processId))
        return call.Fail(INVALID_HANDLE_VALUE, ERROR_NOT_ENOUGH_MEMORY);

    auto object = std::make_unique<SnapshotObject>();
    object->flags = flags;
    if (flags & TH32CS_SNAPPROCESS)
        TakeProcesses(*object);
    if (flags & TH32CS_SNAPTHREAD)
        object->threads = LiveThreads();
    // Modules are taken only for a non-zero processId; with 0 the module list stays empty and
    // Module32FirstW fails with ERROR_NO_MORE_FILES.
    if ((flags & TH32CS_SNAPMODULE) && processId != 0) {
        const winmodel::Process* process = winmodel::FindProcess(processId);
        // The unfinished object is freed by its unique_ptr here, since it never reached NewHandle.
        if (process == nullptr || !process->alive)
            return call.Fail(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
        object->modules = process->modules;
        object->modulesOf = processId;
    }
    return call.Return(winmodel::detail::NewHandle(std::move(object)));
}

BOOL WINAPI Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    // Each First and Next pair differs only in first, which rewinds that list's cursor before the
    // fill.
    return Step(CallId::Process32FirstW, snapshot, entry, true, FillProcess);
}

BOOL WINAPI Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    return Step(CallId::Process32NextW, snapshot, entry, false, FillProcess);
}

BOOL WINAPI Module32FirstW(HANDLE snapshot, LPMODULEENTRY32W entry)
{
    return Step(CallId::Module32FirstW, snapshot, entry, true, FillModule);
}

BOOL WINAPI Module32NextW(HANDLE snapshot, LPMODULEENTRY32W entry)
{
    return Step(CallId::Module32NextW, snapshot, entry, false, FillModule);
}

BOOL WINAPI Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry)
{
    return Step(CallId::Thread32First, snapshot, entry, true, FillThread);
}

BOOL WINAPI Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry)
{
    return Step(CallId::Thread32Next, snapshot, entry, false, FillThread);
}
}
