// Runs inside the program under test, on threads that the driver created.
#include "HelpProbe.h"

namespace {

// What the recorder saw; written on the program's main thread, read on the driver's.
SHelpProbe g_record = {};
CRITICAL_SECTION g_lock;
bool g_lockReady = false;

BOOL WINAPI RecordWinHelp(HWND window, LPCWSTR file, UINT command, ULONG_PTR)
{
    EnterCriticalSection(&g_lock);
    ++g_record.calls;
    g_record.window = window;
    g_record.command = command;
    lstrcpynW(g_record.file, file != nullptr ? file : L"", MAX_PATH);
    LeaveCriticalSection(&g_lock);
    return TRUE;
}

// The slot of the executable's import address table that holds dll's function.
void** ImportSlot(const char* dll, const char* function)
{
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0)
            continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

} // namespace

extern "C" __declspec(dllexport) DWORD WINAPI HookWinHelp(LPVOID parameter)
{
    SHelpProbe* probe = static_cast<SHelpProbe*>(parameter);
    if (!g_lockReady) {
        InitializeCriticalSection(&g_lock);
        g_lockReady = true;
    }
    void** slot = ImportSlot("user32.dll", "WinHelpW");
    DWORD protection = 0;
    probe->hooked = slot != nullptr && VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection);
    if (probe->hooked) {
        *slot = reinterpret_cast<void*>(&RecordWinHelp);
        VirtualProtect(slot, sizeof(*slot), protection, &protection);
    }
    return 0;
}

extern "C" __declspec(dllexport) DWORD WINAPI ReadWinHelpCalls(LPVOID parameter)
{
    SHelpProbe* probe = static_cast<SHelpProbe*>(parameter);
    if (!g_lockReady)
        return 0;
    EnterCriticalSection(&g_lock);
    const LONG hooked = probe->hooked;
    *probe = g_record;
    probe->hooked = hooked;
    LeaveCriticalSection(&g_lock);
    return 0;
}
