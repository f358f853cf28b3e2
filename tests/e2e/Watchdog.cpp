#include "Watchdog.h"

#include <vector>

#include "Program.h"
#include "Report.h"

namespace {

// Slack over a watch's own timeout: the call it guards gets its chance to time out first.
const DWORD kSlackMs = 5000;

CRITICAL_SECTION g_lock;
bool g_started = false;
// The innermost watch: what is waited for, and the tick count at which it has run out
// (0: nothing is watched).
std::wstring g_what;
DWORD g_start = 0;
DWORD g_limit = 0;
std::vector<HANDLE> g_processes;

[[noreturn]] void GiveUp(const std::wstring& what, DWORD waitedMs)
{
    PrintLine(L"FAIL  no end after " + std::to_wstring(waitedMs) + L" ms to the wait for " + what +
              L"; the driver gives up");
    for (HANDLE process : g_processes)
        TerminateProcess(process, 1);
    ExitProcess(1);
}

DWORD WINAPI Watch(LPVOID)
{
    for (;;) {
        Sleep(250);
        EnterCriticalSection(&g_lock);
        const DWORD waited = GetTickCount() - g_start;
        if (g_limit != 0 && waited >= g_limit)
            GiveUp(g_what, waited); // with the lock held: nothing may change the record now
        LeaveCriticalSection(&g_lock);
    }
}

} // namespace

void StartWatchdog()
{
    if (g_started)
        return;
    InitializeCriticalSection(&g_lock);
    g_started = true;
    HANDLE thread = CreateThread(nullptr, 0, &Watch, nullptr, 0, nullptr);
    if (thread != nullptr)
        CloseHandle(thread);
}

CWatch::CWatch(const std::wstring& what, DWORD timeoutMs)
{
    StartWatchdog();
    EnterCriticalSection(&g_lock);
    m_outer = g_what;
    m_outerStart = g_start;
    m_outerLimit = g_limit;
    g_what = what;
    g_start = GetTickCount();
    g_limit = Patient(timeoutMs) + kSlackMs;
    LeaveCriticalSection(&g_lock);
}

// The outer watch goes on counting from its own start.
CWatch::~CWatch()
{
    EnterCriticalSection(&g_lock);
    g_what = m_outer;
    g_start = m_outerStart;
    g_limit = m_outerLimit;
    LeaveCriticalSection(&g_lock);
}

void WatchProcess(HANDLE process)
{
    StartWatchdog();
    EnterCriticalSection(&g_lock);
    g_processes.push_back(process);
    LeaveCriticalSection(&g_lock);
}

void UnwatchProcess(HANDLE process)
{
    if (!g_started)
        return;
    EnterCriticalSection(&g_lock);
    for (size_t i = 0; i < g_processes.size(); ++i) {
        if (g_processes[i] == process) {
            g_processes.erase(g_processes.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    LeaveCriticalSection(&g_lock);
}
