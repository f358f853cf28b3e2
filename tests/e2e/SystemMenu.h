// Reading the system menu of another process's window, and running probes inside it.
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

// Loads the probe library into the program and runs its entryName there on a thread of its
// own, with a copy of record as its parameter; record then holds what the probe wrote.
bool RunProbe(HANDLE process, DWORD processId, const std::wstring& probeDll, const char* entryName,
              void* record, SIZE_T recordSize, std::wstring& error);
