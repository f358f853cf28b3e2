#include <windows.h>

#include "Bitness.h"

namespace {

typedef BOOL(WINAPI* IsWow64ProcessFunction)(HANDLE process, PBOOL wow64);

} // namespace

bool RunsUnderWow64()
{
#ifdef _WIN64
    return false;
#else
    // Looked up at run time: XP before SP2 has no IsWow64Process.
    const FARPROC proc = ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "IsWow64Process");
    const IsWow64ProcessFunction isWow64 =
        reinterpret_cast<IsWow64ProcessFunction>(reinterpret_cast<void (*)()>(proc));
    BOOL wow64 = FALSE;
    return isWow64 != nullptr && isWow64(::GetCurrentProcess(), &wow64) && wow64;
#endif
}
