// The program under test, and the helper processes, started and watched from outside.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// A kernel handle closed once by its owner.
class CHandle {
public:
    explicit CHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~CHandle() { Reset(); }
    CHandle(CHandle&& other) noexcept : m_handle(other.m_handle) { other.m_handle = nullptr; }
    CHandle& operator=(CHandle&& other) noexcept;
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;

    HANDLE Get() const { return m_handle; }
    bool IsValid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle = nullptr);

private:
    HANDLE m_handle;
};

// Every wait of the driver lasts this many times its usual length: a program on an
// emulated CPU is many times slower. 1 unless set.
void SetPatience(DWORD factor);
// The timeout stretched by the patience factor.
DWORD Patient(DWORD timeoutMs);

// Polls until the condition holds or the (stretched) time is up; true when it held.
template <typename Condition> bool WaitUntil(Condition condition, DWORD timeoutMs)
{
    // Unsigned differences stay right when the tick count wraps.
    const DWORD start = GetTickCount();
    const DWORD limit = Patient(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start >= limit)
            return false;
        Sleep(10);
    }
}

// A process we started. If it still runs when the owner goes, it is terminated, so that a
// failed check leaves nothing behind in the prefix.
class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess();
    CChildProcess(CChildProcess&&) = default;
    CChildProcess& operator=(CChildProcess&&) = default;

    // CreateProcessW with the quoted path and the arguments as the command line; false with
    // the error printed.
    bool Start(const std::wstring& path, const std::wstring& arguments = L"");
    // Takes over an existing process by id (for processes that our helpers started).
    bool Open(DWORD processId);

    bool IsRunning() const;
    // True when the process ended within the (stretched) time; its exit code then goes into exitCode.
    bool WaitExit(DWORD timeoutMs, DWORD& exitCode) const;
    void Kill();

    DWORD Id() const { return m_processId; }
    DWORD MainThreadId() const { return m_threadId; }
    HANDLE Handle() const { return m_process.Get(); }

private:
    CHandle m_process;
    DWORD m_processId = 0;
    DWORD m_threadId = 0;
};

// The folder part of a path, without the trailing backslash.
std::wstring FolderOf(const std::wstring& path);
std::wstring ExpandEnvironment(const std::wstring& text);
// The id of a running process with this exe name whose parent has the given id, or 0.
DWORD FindChildProcess(DWORD parentId, const std::wstring& exeName);
// Ids of every running process with this exe name.
std::vector<DWORD> FindProcesses(const std::wstring& exeName);
// Wine's own services.exe processes, all but the one with that id, opened only to be watched:
// a scan must leave them alone, as they hold no worm module.
std::vector<CHandle> SystemServices(DWORD exceptId);

bool Holds(const std::string& text, const std::string& part);
std::wstring Wide(const std::string& ascii);
