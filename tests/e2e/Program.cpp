/*
 * Handles processes for the end-to-end driver. CHandle owns one kernel handle and closes it on
 * reset, move-assignment or destruction. CChildProcess keeps a CHandle to a process it started or
 * opened, and registers that handle with the watchdog; it unregisters the handle before replacing
 * it and when killing. Waits are stretched by Patient, which multiplies by the factor set with
 * SetPatience. Each process lookup takes a fresh Toolhelp snapshot and matches exe names
 * case-insensitively.
 */
#include "Program.h"

#include <tlhelp32.h>

#include "Report.h"
#include "Watchdog.h"

namespace {
DWORD g_patience = 1;
const DWORD kKillTimeoutMs = 5000;
} // namespace

void SetPatience(DWORD factor)
{
    // A factor of 0 would make every stretched timeout 0, so it becomes 1.
    g_patience = factor == 0 ? 1 : factor;
}

DWORD Patient(DWORD timeoutMs)
{
    // For example, 5000 ms with a factor of 20 gives 100000 ms.
    return timeoutMs * g_patience;
}

CHandle& CHandle::operator=(CHandle&& other) noexcept
{
    // Without this guard, a self-move would close the handle that it keeps.
    if (this != &other) {
        Reset(other.m_handle);
        other.m_handle = nullptr;
    }
    return *this;
}

void CHandle::Reset(HANDLE handle)
{
    if (IsValid())
        CloseHandle(m_handle);
    m_handle = handle;
}

CChildProcess::~CChildProcess()
{
    Kill();
}

bool CChildProcess::Start(const std::wstring& path, const std::wstring& arguments)
{
    // The path is quoted so that spaces in it don't split the command line. CreateProcessW may
    // write to this buffer, so a mutable string is passed.
    std::wstring commandLine = L"\"" + path + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        FolderOf(path).c_str(), &startup, &info)) {
        PrintLine(L"error: cannot start " + path + L" (error " + std::to_wstring(GetLastError()) + L")");
        return false;
    }
    // Only the thread id is kept, so the thread handle is closed at once.
    CloseHandle(info.hThread);
    // The old handle is unwatched before Reset closes it.
    if (m_process.IsValid())
        UnwatchProcess(m_process.Get());
    m_process.Reset(info.hProcess);
    WatchProcess(info.hProcess);
    m_processId = info.dwProcessId;
    m_threadId = info.dwThreadId;
    return true;
}

bool CChildProcess::Open(DWORD processId)
{
    HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, processId);
    if (process == nullptr)
        return false;
    if (m_process.IsValid())
        UnwatchProcess(m_process.Get());
    m_process.Reset(process);
    m_processId = processId;
    WatchProcess(process);
    return true;
}

bool CChildProcess::IsRunning() const
{
    return m_process.IsValid() && WaitForSingleObject(m_process.Get(), 0) == WAIT_TIMEOUT;
}

bool CChildProcess::WaitExit(DWORD timeoutMs, DWORD& exitCode) const
{
    if (!m_process.IsValid() || WaitForSingleObject(m_process.Get(), Patient(timeoutMs)) != WAIT_OBJECT_0)
        return false;
    GetExitCodeProcess(m_process.Get(), &exitCode);
    return true;
}

void CChildProcess::Kill()
{
    if (IsRunning()) {
        // Exit code 1 sets a kill apart from the clean exit code 0 that CheckInfectedScan expects.
        TerminateProcess(m_process.Get(), 1);
        // A process that outlives the wait is only reported; Kill still unwatches it.
        if (WaitForSingleObject(m_process.Get(), kKillTimeoutMs) != WAIT_OBJECT_0)
            PrintLine(L"FAIL  process " + std::to_wstring(m_processId) + L" has not ended " +
                      std::to_wstring(kKillTimeoutMs) + L" ms after it was terminated");
    }
    if (m_process.IsValid())
        UnwatchProcess(m_process.Get());
}

std::wstring FolderOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    // For example, "C:\a\b.exe" gives "C:\a", and a bare name gives ".".
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring ExpandEnvironment(const std::wstring& text)
{
    wchar_t buffer[1024] = {};
    // Passing 1023 leaves the last slot of the zeroed buffer as a terminator; a failed expansion
    // returns an empty string.
    DWORD length = ExpandEnvironmentStringsW(text.c_str(), buffer, 1023);
    return length == 0 ? std::wstring() : std::wstring(buffer);
}

namespace {

std::vector<PROCESSENTRY32W> RunningProcesses(const std::wstring& exeName)
{
    std::vector<PROCESSENTRY32W> found;
    CHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid())
        return found;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (_wcsicmp(entry.szExeFile, exeName.c_str()) == 0)
            found.push_back(entry);
    }
    return found;
}

} // namespace

DWORD FindChildProcess(DWORD parentId, const std::wstring& exeName)
{
    // Returns the first match in snapshot order; a parent with several children of that name
    // yields only one of them.
    for (const PROCESSENTRY32W& entry : RunningProcesses(exeName)) {
        if (entry.th32ParentProcessID == parentId)
            return entry.th32ProcessID;
    }
    return 0;
}

std::vector<DWORD> FindProcesses(const std::wstring& exeName)
{
    std::vector<DWORD> ids;
    for (const PROCESSENTRY32W& entry : RunningProcesses(exeName))
        ids.push_back(entry.th32ProcessID);
    return ids;
}

std::vector<CHandle> SystemServices(DWORD exceptId)
{
    std::vector<CHandle> services;
    for (DWORD id : FindProcesses(L"services.exe")) {
        // The excluded id gets a null handle, and a failed OpenProcess gives null too; both are
        // dropped by IsValid.
        CHandle process(id == exceptId ? nullptr : OpenProcess(SYNCHRONIZE, FALSE, id));
        if (process.IsValid())
            services.push_back(std::move(process));
    }
    return services;
}

bool Holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::wstring Wide(const std::string& ascii)
{
    // Each char is widened one to one, which is correct only for ASCII.
    return std::wstring(ascii.begin(), ascii.end());
}
