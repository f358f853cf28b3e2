#include "CallRecorder.h"

#include <algorithm>
#include <string_view>

#include "ModelState.h"

namespace winmodel {
namespace {

// Every call of the layer, for FailCall's check of its names.
const char* const kKnownCalls[] = {
    "GetLastError",
    "SetLastError",
    "CloseHandle",
    "GetCurrentProcess",
    "GetCurrentProcessId",
    "OpenProcessToken",
    "LookupPrivilegeValueW",
    "AdjustTokenPrivileges",
    "OpenProcess",
    "TerminateProcess",
    "GetExitCodeProcess",
    "ReadProcessMemory",
    "OpenThread",
    "TerminateThread",
    "GetModuleHandleW",
    "GetProcAddress",
    "CreateToolhelp32Snapshot",
    "Process32FirstW",
    "Process32NextW",
    "Module32FirstW",
    "Module32NextW",
    "ExpandEnvironmentStringsW",
    "FindFirstFileW",
    "FindNextFileW",
    "FindClose",
    "CreateFileW",
    "GetFileSize",
    "CreateFileMappingW",
    "MapViewOfFile",
    "UnmapViewOfFile",
    "MoveFileExW",
    "DeleteFileW",
    "GetFileVersionInfoSizeW",
    "GetFileVersionInfoW",
    "VerQueryValueW",
};

} // namespace

namespace detail {

unsigned CountCall(const char* name)
{
    auto& counts = State().callCounts;
    auto it = counts.find(std::string_view(name));
    if (it == counts.end())
        it = counts.emplace(name, 0).first;
    return ++it->second;
}

bool IsRecording()
{
    return State().recording;
}

bool CallRecorder::Injected(std::optional<DWORD> pid) const
{
    for (const Failure& failure : State().failures) {
        if (failure.name != m_name)
            continue;
        if (failure.nth != 0 && failure.nth != m_count)
            continue;
        if (failure.pid && (!pid || *pid != *failure.pid))
            continue;
        return true;
    }
    return false;
}

void CallRecorder::Finish()
{
    // The recorder is done with the call once it returns.
    if (m_recording)
        State().calls.push_back(std::move(m_call));
}

} // namespace detail

bool IsKnownCall(const std::string& name)
{
    return std::find(std::begin(kKnownCalls), std::end(kKnownCalls), name) != std::end(kKnownCalls);
}

void FailCall(const std::string& name, unsigned nth, std::optional<DWORD> pid)
{
    detail::State().failures.push_back({name, nth, pid});
}

const std::vector<Call>& Calls()
{
    return detail::State().calls;
}

std::vector<Call> CallsNamed(const std::string& name)
{
    std::vector<Call> named;
    for (const Call& call : detail::State().calls) {
        if (call.name == name)
            named.push_back(call);
    }
    return named;
}

void ClearCalls()
{
    detail::State().calls.clear();
}

unsigned CallCount(const std::string& name)
{
    const auto& counts = detail::State().callCounts;
    auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
}

void RecordCalls(bool on)
{
    detail::State().recording = on;
}

} // namespace winmodel
