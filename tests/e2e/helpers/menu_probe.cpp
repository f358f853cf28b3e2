// Runs inside the program under test, on a thread that the driver created.
#include "MenuProbe.h"

extern "C" __declspec(dllexport) DWORD WINAPI ReadSystemMenu(LPVOID parameter)
{
    SMenuProbe* probe = static_cast<SMenuProbe*>(parameter);
    // FALSE reads the menu the window is using now, without resetting it to the default.
    HMENU menu = GetSystemMenu(probe->dialog, FALSE);
    probe->count = menu == nullptr ? -1 : GetMenuItemCount(menu);
    // Count keeps the full total and is -1 when there is no menu, so the loop does not run; at
    // most 32 items are read, each text cut to 64 wide characters.
    LONG limit = probe->count < 32 ? probe->count : 32;
    for (LONG i = 0; i < limit; ++i) {
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_FTYPE | MIIM_ID;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        probe->items[i].type = info.fType;
        probe->items[i].id = info.wID;
        GetMenuStringW(menu, static_cast<UINT>(i), probe->items[i].text, 64, MF_BYPOSITION);
    }
    return 0;
}
