// Tool-help snapshots, with the structure sizes of 32-bit Windows (556 and 1064 bytes).
#pragma once

#include "winapi/types.h"

// The snapshot kinds are distinct single bits, so one flags value can combine several of them with
// |.
#define TH32CS_SNAPHEAPLIST 0x00000001
#define TH32CS_SNAPPROCESS 0x00000002
#define TH32CS_SNAPTHREAD 0x00000004
#define TH32CS_SNAPMODULE 0x00000008
#define MAX_MODULE_NAME32 255

// Pointer-sized fields are 32 bits wide, as on the modelled machine.
struct PROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    DWORD th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
};
typedef PROCESSENTRY32W* LPPROCESSENTRY32W;

struct MODULEENTRY32W {
    DWORD dwSize;
    DWORD th32ModuleID;
    DWORD th32ProcessID;
    DWORD GlblcntUsage;
    DWORD ProccntUsage;
    DWORD modBaseAddr;
    DWORD modBaseSize;
    DWORD hModule;
    // szModule has room for MAX_MODULE_NAME32 characters plus the terminating zero, 256 WCHARs in
    // all.
    WCHAR szModule[MAX_MODULE_NAME32 + 1];
    WCHAR szExePath[MAX_PATH];
};
typedef MODULEENTRY32W* LPMODULEENTRY32W;

struct THREADENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ThreadID;
    DWORD th32OwnerProcessID;
    LONG tpBasePri;
    LONG tpDeltaPri;
    DWORD dwFlags;
};
typedef THREADENTRY32* LPTHREADENTRY32;

// 28 bytes is seven 4-byte fields with no padding between them.
static_assert(sizeof(THREADENTRY32) == 28, "THREADENTRY32 of Windows");
// 556 bytes is nine 4-byte fields (36) plus szExeFile's 260 two-byte characters (520), so any
// padding or wider field stops the build.
static_assert(sizeof(PROCESSENTRY32W) == 556, "PROCESSENTRY32W of 32-bit Windows");
// 1064 bytes is eight 4-byte fields (32), szModule's 256 characters (512) and szExePath's 260
// (520).
static_assert(sizeof(MODULEENTRY32W) == 1064, "MODULEENTRY32W of 32-bit Windows");

extern "C" {
// C linkage keeps these names unmangled, so they match the Win32 names.
HANDLE WINAPI CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL WINAPI Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL WINAPI Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL WINAPI Module32FirstW(HANDLE snapshot, LPMODULEENTRY32W entry);
BOOL WINAPI Module32NextW(HANDLE snapshot, LPMODULEENTRY32W entry);
BOOL WINAPI Thread32First(HANDLE snapshot, LPTHREADENTRY32 entry);
BOOL WINAPI Thread32Next(HANDLE snapshot, LPTHREADENTRY32 entry);
}
