// CMenu: a thin wrapper of a menu handle. It never destroys the menu it wraps.
#pragma once

#include <windows.h>

class CMenu {
public:
    CMenu() = default;
    explicit CMenu(HMENU hMenu) : m_hMenu(hMenu) {}
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    // A wrapper for the handle that stays valid for the application's life; null for null.
    static CMenu* FromHandle(HMENU hMenu);

    BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCWSTR lpszNewItem = nullptr);

    HMENU m_hMenu = nullptr;
};
