#include "ProcessCensus.h"

#include <tlhelp32.h>

#include "Handles.h"
#include "NameCompare.h"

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

ProcessEntry EntryOf(const PROCESSENTRY32W& process)
{
    return {process.th32ProcessID, process.th32ParentProcessID, ExeNameOf(process)};
}

// Walks a fresh process snapshot, entry by entry, until visit returns true. False only
// when no snapshot can be taken; an unreadable first entry is an empty snapshot.
template <class Visit> bool WalkProcessSnapshot(Visit visit)
{
    CKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid())
        return false;

    PROCESSENTRY32W process;
    process.dwSize = sizeof(process);
    BOOL more = ::Process32FirstW(snapshot.Get(), &process);
    while (more && !visit(process))
        more = ::Process32NextW(snapshot.Get(), &process);
    return true;
}

} // namespace

bool FindProcessesByName(std::vector<ProcessEntry>& list, const WCHAR* name)
{
    return WalkProcessSnapshot([&](const PROCESSENTRY32W& process) {
        const ProcessEntry entry = EntryOf(process);
        if (!entry.strExeName.empty() && CompareNoCaseAscii(name, BareName(entry.strExeName)) == 0)
            list.push_back(entry);
        return false;
    });
}

bool GetProcessById(DWORD processId, ProcessEntry& entry)
{
    bool found = false;
    WalkProcessSnapshot([&](const PROCESSENTRY32W& process) {
        found = process.th32ProcessID == processId;
        if (found)
            entry = EntryOf(process); // the first match ends the walk
        return found;
    });
    return found;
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
