// Runs inside the program under test, on threads that the driver created.
#include <cstddef>

#include "FaultProbe.h"
#include "ImportSlot.h"

namespace {

using MallocFn = void* (*)(size_t);
using SnapshotFn = HANDLE(WINAPI*)(DWORD, DWORD);

// Set before the imports are replaced: the program may call them at any moment.
void* g_realMalloc = nullptr;
void* g_realSnapshot = nullptr;
volatile DWORD g_failingThread = 0;
volatile LONG g_armed = 0;   // the next scan's allocation is to be refused
volatile LONG g_failing = 0; // the scan has begun: refuse the next allocation
volatile LONG g_refused = 0;

bool OnFailingThread()
{
    return GetCurrentThreadId() == g_failingThread;
}

void* FailingMalloc(size_t size)
{
    if (g_failing != 0 && OnFailingThread() && InterlockedExchange(&g_failing, 0) != 0) {
        InterlockedIncrement(&g_refused);
        return nullptr;
    }
    return reinterpret_cast<MallocFn>(g_realMalloc)(size);
}

HANDLE WINAPI WatchedSnapshot(DWORD flags, DWORD processId)
{
    if (g_armed != 0 && OnFailingThread() && InterlockedExchange(&g_armed, 0) != 0)
        InterlockedExchange(&g_failing, 1);
    return reinterpret_cast<SnapshotFn>(g_realSnapshot)(flags, processId);
}

bool Hook()
{
    if (g_realMalloc == nullptr &&
        !ReplaceImport("msvcrt.dll", "malloc", reinterpret_cast<void*>(&FailingMalloc), &g_realMalloc))
        g_realMalloc = nullptr;
    if (g_realSnapshot == nullptr &&
        !ReplaceImport("kernel32.dll", "CreateToolhelp32Snapshot", reinterpret_cast<void*>(&WatchedSnapshot),
                       &g_realSnapshot))
        g_realSnapshot = nullptr;
    return g_realMalloc != nullptr && g_realSnapshot != nullptr;
}

} // namespace

extern "C" __declspec(dllexport) DWORD WINAPI FailAllocations(LPVOID parameter)
{
    SFaultProbe* probe = static_cast<SFaultProbe*>(parameter);
    probe->hooked = Hook() ? 1 : 0;
    g_failingThread = GetWindowThreadProcessId(probe->dialog, nullptr);
    InterlockedExchange(&g_failing, 0);
    InterlockedExchange(&g_armed, probe->hooked != 0 ? probe->fail : 0);
    probe->refused = g_refused;
    return 0;
}
