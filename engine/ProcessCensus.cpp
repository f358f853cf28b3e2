#include "ProcessCensus.h"

#include <tlhelp32.h>

#include "Handles.h"

// The structure sizes the 32-bit platform expects in dwSize.
static_assert(sizeof(void*) != 4 || sizeof(PROCESSENTRY32W) == 556, "PROCESSENTRY32W of 32-bit Windows");
static_assert(sizeof(void*) != 4 || sizeof(MODULEENTRY32W) == 1064, "MODULEENTRY32W of 32-bit Windows");

namespace {

WString ExeNameOf(const PROCESSENTRY32W& entry)
{
    return WString(entry.szExeFile, BoundedLength(entry.szExeFile, MAX_PATH));
}

// The part after the last backslash; the whole name when there is none.
const WCHAR* BareName(const WString& exeName)
{
    const size_t slash = exeName.rfind(TEXT('\\'));
    return exeName.c_str() + (slash == WString::npos ? 0 : slash + 1);
}

} // namespace

bool FindProcessesByName(std::vector<ProcessEntry>& list, const WCHAR* name)
{
    CKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid())
        return false;

    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
         more = ::Process32NextW(snapshot.Get(), &entry)) {
        const WString exeName = ExeNameOf(entry);
        if (exeName.empty())
            continue;
        if (CompareNoCaseAscii(name, BareName(exeName)) == 0)
            list.push_back({entry.th32ProcessID, entry.th32ParentProcessID, exeName});
    }
    return true;
}

bool GetProcessById(DWORD processId, ProcessEntry& entry)
{
    CKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid())
        return false;

    PROCESSENTRY32W process;
    process.dwSize = sizeof(process);
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &process); more;
         more = ::Process32NextW(snapshot.Get(), &process)) {
        if (process.th32ProcessID == processId) {
            entry = {process.th32ProcessID, process.th32ParentProcessID, ExeNameOf(process)};
            return true;
        }
    }
    return false;
}

bool GetModuleList(std::vector<ModuleEntry>& list, HANDLE snapshot)
{
    CKernelHandle owned(snapshot); // the caller hands the snapshot over

    MODULEENTRY32W entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Module32FirstW(owned.Get(), &entry); more;
         more = ::Module32NextW(owned.Get(), &entry)) {
        list.push_back({PtrToUlong(entry.modBaseAddr), entry.modBaseSize,
                        WString(entry.szModule, BoundedLength(entry.szModule, MAX_MODULE_NAME32 + 1))});
    }
    return true;
}
