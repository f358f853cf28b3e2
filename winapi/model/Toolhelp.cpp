// Tool-help snapshots: a copy of the process list, of every thread of the system, or of one
// process's modules, at the moment of the call.
#include <tlhelp32.h>
#include <windows.h>

#include <algorithm>

#include "ModelCore.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;

namespace {

struct SnapshotObject : winmodel::detail::Object {
    DWORD flags = 0;
    std::vector<winmodel::Process> processes; // without modules, threads or pages
    std::vector<winmodel::Module> modules;
    DWORD modulesOf = 0;
    std::vector<std::pair<DWORD, DWORD>> threads; // owner pid and tid of each live thread
    size_t nextProcess = 0;
    size_t nextModule = 0;
    size_t nextThread = 0;
};

template <size_t N> void CopyName(WCHAR (&target)[N], const std::u16string& source)
{
    const size_t count = std::min(source.size(), N - 1);
    std::copy_n(source.data(), count, target);
    std::fill(target + count, target + N, u'\0');
}

BOOL FillProcess(CallRecorder& call, HANDLE snapshot, LPPROCESSENTRY32W entry, bool first)
{
    SnapshotObject* object = winmodel::detail::Lookup<SnapshotObject>(snapshot);
    if (object == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    if (entry == nullptr || entry->dwSize != sizeof(PROCESSENTRY32W))
        return call.Fail(FALSE, ERROR_BAD_LENGTH);
    if (first)
        object->nextProcess = 0;
    if (object->nextProcess >= object->processes.size())
        return call.Fail(FALSE, ERROR_NO_MORE_FILES);

    const winmodel::Process& process = object->processes[object->nextProcess++];
    const DWORD size = entry->dwSize;
    *entry = PROCESSENTRY32W{};
    entry->dwSize = size;
    entry->th32ProcessID = process.pid;
    entry->th32ParentProcessID = process.ppid;
    entry->cntThreads = static_cast<DWORD>(
        std::count_if(process.threads.begin(), process.threads.end(), [](const auto& t) { return t.alive; }));
    entry->pcPriClassBase = 8;
    CopyName(entry->szExeFile, process.exe);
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
    CopyName(entry->szExePath, u"C:\\WINDOWS\\system32\\" + module.name);
    return call.Return(TRUE);
}

BOOL FillThread(CallRecorder& call, HANDLE snapshot, LPTHREADENTRY32 entry, bool first)
{
    SnapshotObject* object = winmodel::detail::Lookup<SnapshotObject>(snapshot);
    if (object == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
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

// Every live thread of every live process: the system ignores the process id for threads.
std::vector<std::pair<DWORD, DWORD>> LiveThreads()
{
    std::vector<std::pair<DWORD, DWORD>> threads;
    for (const winmodel::Process& process : winmodel::Processes()) {
        for (const winmodel::Thread& thread : process.threads) {
            if (process.alive && thread.alive)
                threads.emplace_back(process.pid, thread.tid);
        }
    }
    return threads;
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
    if (flags & TH32CS_SNAPPROCESS) {
        for (const winmodel::Process& process : winmodel::Processes()) {
            if (!process.alive)
                continue;
            winmodel::Process copy;
            copy.pid = process.pid;
            copy.ppid = process.ppid;
            copy.exe = process.exe;
            copy.threads = process.threads;
            object->processes.push_back(std::move(copy));
        }
    }
    if (flags & TH32CS_SNAPTHREAD)
        object->threads = LiveThreads();
    if ((flags & TH32CS_SNAPMODULE) && processId != 0) {
        const winmodel::Process* process = winmodel::FindProcess(processId);
        if (process == nullptr || !process->alive)
            return call.Fail(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);
        object->modules = process->modules;
        object->modulesOf = processId;
    }
    return call.Return(winmodel::detail::NewHandle(std::move(object)));
}

BOOL WINAPI Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    CallRecorder call(CallId::Process32FirstW, snapshot, entry);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_NO_MORE_FILES);
    return FillProcess(call, snapshot, entry, true);
}

BOOL WINAPI Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    CallRecorder call(CallId::Process32NextW, snapshot, entry);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_NO_MORE_FILES);
    return FillProcess(call, snapshot, entry, false);
}

BOOL WINAPI Module32FirstW(HANDLE snapshot, LPMODULEENTRY32W entry)
{
    CallRecorder call(CallId::Module32FirstW, snapshot, entry);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_NO_MORE_FILES);
    return FillModule(call, snapshot, entry, true);
}

BOOL WINAPI Module32NextW(HANDLE snapshot, LPMODULEENTRY32W entry)
{
    CallRecorder call(CallId::Module32NextW, snapshot, entry);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_NO_MORE_FILES);
    return FillModule(call, snapshot, entry, false);
}

BOOL WINAPI Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry)
{
    CallRecorder call(CallId::Thread32First, snapshot, entry);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_NO_MORE_FILES);
    return FillThread(call, snapshot, entry, true);
}

BOOL WINAPI Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry)
{
    CallRecorder call(CallId::Thread32Next, snapshot, entry);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_NO_MORE_FILES);
    return FillThread(call, snapshot, entry, false);
}
}
