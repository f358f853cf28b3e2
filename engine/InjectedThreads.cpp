// The second half of phase 2: threads of services.exe that started inside the worm's module.
#include <windows.h>
#include <tlhelp32.h>

#include "Handles.h"
#include "LiveVirus.h"
#include "ThreadBlocks.h"
#include "VirusKiller.h"

namespace {

const WCHAR kWormModuleName[] = TEXT("kernel32.dll.aslr");
constexpr size_t kWormNameTestLength = 13; // "kernel32.dll."

// Access masks of Vista and later, whatever the headers' target version says. XP and
// Server 2003 refuse them with ERROR_ACCESS_DENIED, so a refusal is asked again with
// their own all-access masks.
constexpr DWORD kProcessAllAccess = 0x1FFFFF;
constexpr DWORD kThreadAllAccess = 0x1FFFFF;
constexpr DWORD kProcessAllAccessXp = 0x1F0FFF;
constexpr DWORD kThreadAllAccessXp = 0x1F03FF;

typedef HANDLE(WINAPI* OpenThreadFunction)(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId);

OpenThreadFunction FindOpenThread()
{
    const FARPROC proc = ::GetProcAddress(::GetModuleHandleW(TEXT("Kernel32")), "OpenThread");
    return reinterpret_cast<OpenThreadFunction>(reinterpret_cast<void (*)()>(proc));
}

HANDLE OpenProcessAllAccess(DWORD processId)
{
    const HANDLE process = ::OpenProcess(kProcessAllAccess, FALSE, processId);
    if (process != nullptr || ::GetLastError() != ERROR_ACCESS_DENIED)
        return process;
    return ::OpenProcess(kProcessAllAccessXp, FALSE, processId);
}

HANDLE OpenThreadAllAccess(OpenThreadFunction openThread, DWORD threadId)
{
    const HANDLE thread = openThread(kThreadAllAccess, FALSE, threadId);
    if (thread != nullptr || ::GetLastError() != ERROR_ACCESS_DENIED)
        return thread;
    return openThread(kThreadAllAccessXp, FALSE, threadId);
}

bool TerminateThreadById(OpenThreadFunction openThread, DWORD threadId)
{
    CKernelHandle thread(OpenThreadAllAccess(openThread, threadId));
    return thread.IsValid() && ::TerminateThread(thread.Get(), 0) != FALSE;
}

} // namespace

bool IsWormModuleName(const WString& moduleName)
{
    for (size_t i = 0; i < kWormNameTestLength; ++i) {
        const WCHAR unit = i < moduleName.size() ? moduleName[i] : 0;
        if (FoldAscii(unit) != FoldAscii(kWormModuleName[i]))
            return false;
    }
    return true;
}

std::vector<ModuleEntry> FindWormModules(DWORD processId)
{
    std::vector<ModuleEntry> wormModules;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE)
        return wormModules;
    std::vector<ModuleEntry> modules;
    GetModuleList(modules, snapshot);
    for (const ModuleEntry& module : modules) {
        if (IsWormModuleName(module.strModuleName))
            wormModules.push_back(module);
    }
    return wormModules;
}

void KillThreadsInRange(DWORD processId, DWORD base, DWORD size)
{
    CKernelHandle process(OpenProcessAllAccess(processId));
    if (!process.IsValid())
        return;
    const OpenThreadFunction openThread = FindOpenThread();
    if (openThread == nullptr)
        return;

    // A thread that started in the range and could not be terminated ends the probe.
    WalkThreadBlocks(process.Get(), processId, [&](DWORD threadId, DWORD start) {
        return !IsStartInRange(start, base, size) || TerminateThreadById(openThread, threadId);
    });
}

bool CVirusKiller::KillInjectedThreads()
{
    std::vector<ProcessEntry> services;
    if (!FindProcessesByName(services, kServicesName))
        return false;

    for (const ProcessEntry& service : services) {
        for (const ModuleEntry& module : FindWormModules(service.dwProcessId)) {
            m_bVirusFound = true;
            KillThreadsInRange(service.dwProcessId, module.dwModuleBase, module.dwModuleSize);
        }
    }
    return true;
}
