// Processes, threads, memory, modules, tokens and privileges of the modelled machine.
#pragma once

#include "winapi/types.h"

// Access rights as on Windows, held in the handle's object; ReadProcessMemory fails with
// ERROR_ACCESS_DENIED unless the handle grants PROCESS_VM_READ.
#define PROCESS_TERMINATE 0x0001
#define PROCESS_VM_READ 0x0010
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define PROCESS_ALL_ACCESS 0x1FFFFF // Vista and later; XP refuses it
#define THREAD_TERMINATE 0x0001
#define THREAD_QUERY_INFORMATION 0x0040
#define THREAD_QUERY_LIMITED_INFORMATION 0x0800
#define THREAD_ALL_ACCESS 0x1FFFFF
// As on Windows, the exit code that GetExitCodeProcess reports for a process that is still
// running.
#define STILL_ACTIVE 259

#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_QUERY 0x0008
#define SE_PRIVILEGE_ENABLED 0x00000002L
// TEXT makes this a char16_t literal, so it passes straight to LookupPrivilegeValueW as an
// LPCWSTR.
#define SE_DEBUG_NAME TEXT("SeDebugPrivilege")

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
typedef LUID* PLUID;

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};

struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    // A trailing array declared with one entry: a state with more privileges needs a buffer larger
    // than the structure.
    LUID_AND_ATTRIBUTES Privileges[1];
};
typedef TOKEN_PRIVILEGES* PTOKEN_PRIVILEGES;
// 4 bytes of count plus 8 of LUID plus 4 of attributes gives 16; every member is 4-byte aligned,
// so there is no padding.
static_assert(sizeof(TOKEN_PRIVILEGES) == 16, "TOKEN_PRIVILEGES with one entry is 16 bytes");

extern "C" {
HANDLE WINAPI GetCurrentProcess();
DWORD WINAPI GetCurrentProcessId();
BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token);
BOOL WINAPI LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid);
BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState,
                                  DWORD bufferLength, PTOKEN_PRIVILEGES previousState, PDWORD returnLength);

HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode);
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// The byte count is set to 0 before any check; a read that touches any byte the process lacks
// copies nothing and fails with ERROR_PARTIAL_COPY.
BOOL WINAPI ReadProcessMemory(HANDLE process, LPCVOID baseAddress, LPVOID buffer, SIZE_T size,
                              SIZE_T* numberOfBytesRead);

HANDLE WINAPI OpenThread(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId);
BOOL WINAPI TerminateThread(HANDLE thread, DWORD exitCode);

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
}
