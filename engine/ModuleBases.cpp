/*
 * Recovers a module's full-width base from the 32-bit base the census records, by walking a module
 * snapshot of the process; when no snapshot can be taken or no module matches, base32 comes back
 * unchanged.
 */
#include "ModuleBases.h"

#include <tlhelp32.h>

#include "Handles.h"

namespace {

// modBaseAddr is a pointer on Windows and a 32-bit number in the host's subset.
[[maybe_unused]] ULONG_PTR AddressOf(const BYTE* address)
{
    // Chosen by overload resolution on the type of modBaseAddr.
    return reinterpret_cast<ULONG_PTR>(address);
}
[[maybe_unused]] ULONG_PTR AddressOf(DWORD address)
{
    return address;
}

} // namespace

ULONG_PTR FullModuleBase(DWORD processId, DWORD base32)
{
    CKernelHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId));
    if (!snapshot.IsValid())
        return base32;
    MODULEENTRY32W entry;
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Module32FirstW(snapshot.Get(), &entry); more;
         more = ::Module32NextW(snapshot.Get(), &entry)) {
        const ULONG_PTR base = AddressOf(entry.modBaseAddr);
        // Only the low 32 bits are compared, so a base of 0x7FF812340000 matches base32
        // 0x12340000; the first such module in snapshot order wins.
        if (static_cast<DWORD>(base) == base32)
            return base;
    }
    return base32;
}
