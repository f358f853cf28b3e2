// Runs inside the program under test, on threads that the driver created.
#include <cstddef>

#include "FaultProbe.h"
#include "ImportSlot.h"

namespace {

using MallocFn = void* (*)(size_t);

// Set before the import is replaced: the program may allocate at any moment.
void* g_realMalloc = nullptr;
volatile DWORD g_failingThread = 0;
volatile LONG g_fail = 0;
volatile LONG g_refused = 0;

void* FailingMalloc(size_t size)
{
    if (g_fail != 0 && GetCurrentThreadId() == g_failingThread) {
        InterlockedIncrement(&g_refused);
        return nullptr;
    }
    return reinterpret_cast<MallocFn>(g_realMalloc)(size);
}

} // namespace

extern "C" __declspec(dllexport) DWORD WINAPI FailAllocations(LPVOID parameter)
{
    SFaultProbe* probe = static_cast<SFaultProbe*>(parameter);
    if (g_realMalloc == nullptr &&
        !ReplaceImport("msvcrt.dll", "malloc", reinterpret_cast<void*>(&FailingMalloc), &g_realMalloc))
        g_realMalloc = nullptr;
    probe->hooked = g_realMalloc != nullptr;
    g_failingThread = GetWindowThreadProcessId(probe->dialog, nullptr);
    InterlockedExchange(&g_fail, probe->hooked ? probe->fail : 0);
    probe->refused = g_refused;
    return 0;
}
