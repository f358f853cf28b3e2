// A dialog of another process, seen and driven the way a user or an accessibility tool
// would: window texts, button clicks, posted commands and keys.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

extern const wchar_t kMainCaption[];
extern const wchar_t kAboutCaption[];

// The visible #32770 window of the process with this caption (and owner, when given).
HWND FindDialog(DWORD processId, const wchar_t* caption, HWND owner = nullptr);
// Every such window, hidden ones too: a dialog that was ended but whose modal loop has not
// returned yet (a second box nested inside it) still counts.
std::vector<HWND> FindAllDialogs(DWORD processId, const wchar_t* caption, HWND owner);

std::wstring WindowText(HWND window);
std::wstring ItemText(HWND dialog, int id);
std::wstring ClassOf(HWND window);

// BM_CLICK, sent: returns once the button's handler has run (a whole scan for 1002).
bool Click(HWND dialog, int id);
// Posted, so that a handler that runs a nested modal loop doesn't block the driver.
bool PostSysCommand(HWND window, WPARAM command);
// A key press posted to the window that has the focus in the dialog's thread, as the
// dialog's message loop would receive it from the keyboard.
bool PostKey(HWND dialog, UINT virtualKey);
HWND FocusOf(HWND dialog);

struct SChildWindow {
    HWND hwnd;
    int id;
    std::wstring className;
    std::wstring text;
};
std::vector<SChildWindow> ChildrenOf(HWND dialog);
