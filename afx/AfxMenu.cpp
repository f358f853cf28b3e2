/*
 * Wraps menu handles through the application object's wrapper table, and appends items with the
 * wide-character API.
 */
#include "AfxMenu.h"

#include "AfxWinApp.h"

CMenu* CMenu::FromHandle(HMENU hMenu)
{
    CWinApp* pApp = AfxGetApp();
    if (hMenu == nullptr || pApp == nullptr) {
        return nullptr;
    }
    return pApp->WrapMenu(hMenu);
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCWSTR lpszNewItem)
{
    return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}
