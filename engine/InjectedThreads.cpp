// Threads of services.exe that started inside the worm's module, found by the thread-block probe.
#include "InjectedThreads.h"

#include "Handles.h"
#include "ThreadBlocks.h"

namespace {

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

bool KillThreadsInRange(DWORD processId, DWORD base, DWORD size)
{
    CKernelHandle process(OpenProcessAllAccess(processId));
    if (!process.IsValid())
        return false;
    const OpenThreadFunction openThread = FindOpenThread();
    if (openThread == nullptr)
        return false;

    // A thread that started in the range and could not be terminated ends the probe.
    bool terminated = true;
    WalkThreadBlocks(process.Get(), processId, [&](DWORD threadId, DWORD start) {
        if (!IsStartInRange(start, base, size))
            return true;
        terminated = TerminateThreadById(openThread, threadId);
        return terminated;
    });
    return terminated;
}
