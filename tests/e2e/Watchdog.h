// A last bound on the driver's waits. Most waits have a timeout of their own; some calls
// have none (CreateRemoteThread under Wine waits until the program's process answers). A
// watch names what the driver waits for and how long it may take; when one runs out, the
// watchdog says what was waited for, ends every program the driver started and ends the
// driver with exit code 1, instead of hanging until the test's limit.
#pragma once

#include <windows.h>

#include <string>

// Starts the watchdog's thread, once (the first watch does it too).
void StartWatchdog();

class CWatch {
public:
    // timeoutMs is stretched by the patience factor.
    CWatch(const std::wstring& what, DWORD timeoutMs);
    ~CWatch();
    CWatch(const CWatch&) = delete;
    CWatch& operator=(const CWatch&) = delete;

private:
    std::wstring m_outer;
    DWORD m_outerStart;
    DWORD m_outerLimit;
};

// Processes the watchdog ends when a watch runs out.
void WatchProcess(HANDLE process);
void UnwatchProcess(HANDLE process);
