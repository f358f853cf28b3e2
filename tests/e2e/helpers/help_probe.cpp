// Runs inside the program under test, on threads that the driver created.
#include "HelpProbe.h"
#include "ImportSlot.h"

namespace {

// What the recorder saw; written on the program's main thread, read on the driver's.
SHelpProbe g_record = {};
CRITICAL_SECTION g_lock;
bool g_lockReady = false;

BOOL WINAPI RecordWinHelp(HWND window, LPCWSTR file, UINT command, ULONG_PTR)
{
    EnterCriticalSection(&g_lock);
    ++g_record.calls;
    g_record.window = window;
    g_record.command = command;
    lstrcpynW(g_record.file, file != nullptr ? file : L"", MAX_PATH);
    LeaveCriticalSection(&g_lock);
    return TRUE;
}

} // namespace

extern "C" __declspec(dllexport) DWORD WINAPI HookWinHelp(LPVOID parameter)
{
    SHelpProbe* probe = static_cast<SHelpProbe*>(parameter);
    if (!g_lockReady) {
        InitializeCriticalSection(&g_lock);
        g_lockReady = true;
    }
    probe->hooked = ReplaceImport("user32.dll", "WinHelpW", reinterpret_cast<void*>(&RecordWinHelp));
    return 0;
}

extern "C" __declspec(dllexport) DWORD WINAPI ReadWinHelpCalls(LPVOID parameter)
{
    SHelpProbe* probe = static_cast<SHelpProbe*>(parameter);
    if (!g_lockReady)
        return 0;
    EnterCriticalSection(&g_lock);
    const LONG hooked = probe->hooked;
    *probe = g_record;
    probe->hooked = hooked;
    LeaveCriticalSection(&g_lock);
    return 0;
}
