// The modules of the calling process: the system module that exports the layer's calls,
// and run-time lookup of its functions.
#include <tlhelp32.h>
#include <windows.h>

#include <cstring>

#include "ModelCore.h"
#include "ThreadQuery.h"
#include "NameCompare.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;

namespace {

// Module handles are base addresses in the caller, as on Windows; not kernel handles.
struct LoadedModule {
    const WCHAR* name; // without ".dll"
    ULONG_PTR base;
};
const LoadedModule kLoadedModules[] = {
    {u"ntdll", 0x7C900000},
    {u"kernel32", 0x7C800000},
};
constexpr ULONG_PTR kNtdllBase = 0x7C900000;
constexpr ULONG_PTR kKernel32Base = 0x7C800000;
constexpr ULONG_PTR kImageBase = 0x00400000; // the program itself

struct Export {
    const char* name;
    FARPROC address;
};

template <class F> FARPROC AsProc(F* function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// The kernel32 functions this layer provides, by their exported names.
const Export kKernel32Exports[] = {
    {"CloseHandle", AsProc(&CloseHandle)},
    {"CreateToolhelp32Snapshot", AsProc(&CreateToolhelp32Snapshot)},
    {"GetCurrentProcess", AsProc(&GetCurrentProcess)},
    {"GetCurrentProcessId", AsProc(&GetCurrentProcessId)},
    {"GetExitCodeProcess", AsProc(&GetExitCodeProcess)},
    {"GetLastError", AsProc(&GetLastError)},
    {"GetModuleHandleW", AsProc(&GetModuleHandleW)},
    {"GetProcAddress", AsProc(&GetProcAddress)},
    {"Module32FirstW", AsProc(&Module32FirstW)},
    {"Module32NextW", AsProc(&Module32NextW)},
    {"OpenProcess", AsProc(&OpenProcess)},
    {"OpenThread", AsProc(&OpenThread)},
    {"Process32FirstW", AsProc(&Process32FirstW)},
    {"Process32NextW", AsProc(&Process32NextW)},
    {"ReadProcessMemory", AsProc(&ReadProcessMemory)},
    {"SetLastError", AsProc(&SetLastError)},
    {"TerminateProcess", AsProc(&TerminateProcess)},
    {"TerminateThread", AsProc(&TerminateThread)},
    {"Thread32First", AsProc(&Thread32First)},
    {"Thread32Next", AsProc(&Thread32Next)},
};

// The native calls of ntdll that the layer provides; no header declares them, as on Windows.
const Export kNtdllExports[] = {
    {"NtQueryInformationThread", AsProc(&NtQueryInformationThread)},
};

template <size_t N> FARPROC FindExport(const Export (&exports)[N], LPCSTR procName)
{
    // Export names are matched exactly, case included.
    for (const Export& entry : exports) {
        if (std::strcmp(entry.name, procName) == 0)
            return entry.address;
    }
    return nullptr;
}

// "Kernel32", "KERNEL32.DLL" and "kernel32.dll" all name the module "kernel32".
bool NamesModule(const WCHAR* requested, const WCHAR* name)
{
    size_t i = 0;
    for (; name[i] != 0; ++i) {
        if (FoldAscii(requested[i]) != name[i])
            return false;
    }
    if (requested[i] == 0)
        return true;
    const WCHAR* extension = requested + i;
    const WCHAR dll[] = u".dll";
    for (size_t j = 0; j < 5; ++j) {
        if (FoldAscii(extension[j]) != dll[j])
            return false;
    }
    return true;
}

bool IsOrdinal(LPCSTR procName)
{
    return reinterpret_cast<ULONG_PTR>(procName) < 0x10000;
}

} // namespace

extern "C" {

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName)
{
    CallRecorder call(CallId::GetModuleHandleW, moduleName);
    if (call.Injected())
        return call.Fail<HMODULE>(nullptr, ERROR_MOD_NOT_FOUND);
    if (moduleName == nullptr)
        return call.Return(reinterpret_cast<HMODULE>(kImageBase));
    for (const LoadedModule& module : kLoadedModules) {
        if (NamesModule(moduleName, module.name))
            return call.Return(reinterpret_cast<HMODULE>(module.base));
    }
    return call.Fail<HMODULE>(nullptr, ERROR_MOD_NOT_FOUND);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName)
{
    // An ordinal is not a string; it is recorded as an empty name.
    const bool byOrdinal = IsOrdinal(procName);
    CallRecorder call(CallId::GetProcAddress, module, byOrdinal ? "" : procName);
    if (call.Injected())
        return call.Fail<FARPROC>(nullptr, ERROR_PROC_NOT_FOUND);
    // A null module is the program itself, as on Windows.
    const ULONG_PTR base = module == nullptr ? kImageBase : reinterpret_cast<ULONG_PTR>(module);
    bool known = base == kImageBase;
    for (const LoadedModule& loaded : kLoadedModules)
        known = known || base == loaded.base;
    if (!known)
        return call.Fail<FARPROC>(nullptr, ERROR_MOD_NOT_FOUND);
    FARPROC address = nullptr;
    if (!byOrdinal && base == kKernel32Base)
        address = FindExport(kKernel32Exports, procName);
    if (!byOrdinal && base == kNtdllBase)
        address = FindExport(kNtdllExports, procName);
    return address != nullptr ? call.Return(address) : call.Fail<FARPROC>(nullptr, ERROR_PROC_NOT_FOUND);
}
}
