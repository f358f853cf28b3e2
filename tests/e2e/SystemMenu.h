// Reading the system menu of another process's window.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct SMenuItem {
    UINT type;
    UINT id;
    std::wstring text;
};

// Asks GetSystemMenu in the driver's own process first (enough on Windows); when that gives
// no menu (Wine), loads the probe library into the program and reads the menu there.
// False, with a message in error, when neither way works.
bool ReadSystemMenu(HANDLE process, DWORD processId, HWND dialog, const std::wstring& probeDll,
                    std::vector<SMenuItem>& items, std::wstring& how, std::wstring& error);
