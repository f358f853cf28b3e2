// Base types, constants and error codes of the host's Win32 subset, with the sizes of
// 32-bit Windows where a structure crosses the interface.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK
#define CONST const
#define VOID void

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260

// Wide literals: the Windows builds use L"...", the host char16_t.
#define TEXT(quote) u##quote
#define _T(quote) u##quote

// char16_t keeps WCHAR at two bytes, the width of Windows strings and of fields such as cFileName,
// whatever the host's wchar_t is.
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char CHAR;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;

typedef std::uint8_t BYTE;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef std::uint16_t WORD;
typedef std::uint32_t DWORD;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef std::int32_t LONG;
typedef std::uint32_t ULONG;
typedef std::int32_t INT;
typedef std::uint32_t UINT;
typedef UINT* PUINT;
// An int, not bool: calls return TRUE or FALSE, and the recorder keeps the result as a number.
typedef int BOOL;
typedef std::int64_t LONGLONG;
typedef std::uint64_t ULONGLONG;
typedef std::intptr_t INT_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t UINT_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::uintptr_t DWORD_PTR;
// The host's size_t, so it may be wider than the 32-bit addresses of the modelled machine.
typedef std::size_t SIZE_T;
typedef void* LPVOID;
typedef void* PVOID;
typedef const void* LPCVOID;

// Opaque: the handle table hands out counters that rise by 4, not addresses, and looks each up by
// value.
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE HMODULE;
typedef HANDLE HINSTANCE;
typedef INT_PTR(WINAPI* FARPROC)();

// Going through LONG_PTR sign-extends -1, so every bit of the pointer is set on a host of any
// pointer width; CloseHandle takes this value as the current-process pseudo handle.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// A 32-bit address of the modelled machine, held where Windows holds a pointer.
inline ULONG PtrToUlong(const void* p) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(p)); }
// Lets code pass an address held either as a ULONG or as a pointer; the pointer form keeps only
// the low 32 bits.
inline ULONG PtrToUlong(ULONG value) { return value; }

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

struct FILETIME {
    // A 64-bit time split into halves: the value is high shifted left by 32, ORed with low.
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Error codes returned by GetLastError.
#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_BAD_LENGTH 24L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_PARTIAL_COPY 299L
#define ERROR_NOACCESS 998L
#define ERROR_NO_TOKEN 1008L
#define ERROR_NOT_ALL_ASSIGNED 1300L
#define ERROR_NO_SUCH_PRIVILEGE 1313L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L

extern "C" {
// Thread-local: each thread reads what its own last call left, which CallRecorder::Fail sets.
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD errorCode);
// A handle that is not open fails with ERROR_INVALID_HANDLE and is kept as a bad close; the
// current-process pseudo handle returns TRUE.
BOOL WINAPI CloseHandle(HANDLE object);
}
