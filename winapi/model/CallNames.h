// Every call the layer records, named once: each recorder takes its name from this list,
// and the test API refuses a name that is not on it.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

// Each call is listed once, and the list is expanded with different X macros to build both CallId
// and kCallNames, so the enumerator at position i and the string at index i always name the same
// call. Adding a call takes one line here; a recorder with no entry cannot be built, since its
// CallId would not exist.
#define WINAPI_MODEL_CALLS(X)                                                                                \
    X(CloseHandle)                                                                                           \
    X(GetCurrentProcess)                                                                                     \
    X(GetCurrentProcessId)                                                                                   \
    X(OpenProcessToken)                                                                                      \
    X(LookupPrivilegeValueW)                                                                                 \
    X(AdjustTokenPrivileges)                                                                                 \
    X(OpenProcess)                                                                                           \
    X(TerminateProcess)                                                                                      \
    X(GetExitCodeProcess)                                                                                    \
    X(ReadProcessMemory)                                                                                     \
    X(OpenThread)                                                                                            \
    X(TerminateThread)                                                                                       \
    X(GetModuleHandleW)                                                                                      \
    X(GetProcAddress)                                                                                        \
    X(CreateToolhelp32Snapshot)                                                                              \
    X(Process32FirstW)                                                                                       \
    X(Process32NextW)                                                                                        \
    X(Module32FirstW)                                                                                        \
    X(Module32NextW)                                                                                         \
    X(Thread32First)                                                                                         \
    X(Thread32Next)                                                                                          \
    X(NtQueryInformationThread)                                                                              \
    X(ExpandEnvironmentStringsW)                                                                             \
    X(FindFirstFileW)                                                                                        \
    X(FindNextFileW)                                                                                         \
    X(FindClose)                                                                                             \
    X(CreateFileW)                                                                                           \
    X(GetFileSize)                                                                                           \
    X(CreateFileMappingW)                                                                                    \
    X(MapViewOfFile)                                                                                         \
    X(UnmapViewOfFile)                                                                                       \
    X(VirtualQuery)                                                                                          \
    X(MoveFileExW)                                                                                           \
    X(DeleteFileW)                                                                                           \
    X(GetFileVersionInfoSizeW)                                                                               \
    X(GetFileVersionInfoW)                                                                                   \
    X(VerQueryValueW)                                                                                        \
    X(ReadFile)

namespace winmodel::detail {

// Emits each name followed by a comma; the trailing comma after the last one is allowed in an
// enum.
#define WINAPI_MODEL_CALL_ID(name) name,
// Stringizes each name exactly as spelt, so FindCall matches names case-sensitively.
#define WINAPI_MODEL_CALL_NAME(name) #name,

// Enumerators number from 0 in list order: CloseHandle is 0, GetCurrentProcess 1, and ReadFile,
// the 38th entry, is 37.
enum class CallId { WINAPI_MODEL_CALLS(WINAPI_MODEL_CALL_ID) };

inline constexpr const char* kCallNames[] = {WINAPI_MODEL_CALLS(WINAPI_MODEL_CALL_NAME)};
// Counts the array's entries, 38 for this list; the per-name counts and failure switches of the
// recorder are sized by it and indexed by CallId.
inline constexpr std::size_t kCallCount = std::size(kCallNames);

#undef WINAPI_MODEL_CALL_ID
#undef WINAPI_MODEL_CALL_NAME

// Indexes the array with the enumerator's value; every enumerator lies below kCallCount, so each
// finds its own name.
inline const char* CallName(CallId id)
{
    return kCallNames[static_cast<std::size_t>(id)];
}

// The call of that name; none when the layer has no such call.
std::optional<CallId> FindCall(std::string_view name);

} // namespace winmodel::detail
