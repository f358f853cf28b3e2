/*
 * Dispatches window messages through chained message-map tables, starting at the most derived
 * class's table and ending at the root's. OnWndMsg splits a WM_COMMAND into its id and code and
 * passes them to the virtual OnCmdMsg; any other message is matched by its number alone. The first
 * matching entry wins, so a derived class's entry hides a base entry for the same message. The
 * root table holds only the terminator and has no base, which ends every walk.
 */
#include "AfxCmdTarget.h"

namespace {

bool MatchesCommand(const AFX_MSGMAP_ENTRY& entry, UINT nID, UINT nCode, LPARAM lParam)
{
    if (entry.nMessage != WM_COMMAND || nID < entry.nID || nID > entry.nLastID) {
        return false;
    }
    // An accelerator sends code 1 with no control window; it is a command like a menu item.
    const bool fromAccelerator = nCode == 1 && lParam == 0;
    // An ON_COMMAND entry (code 0) also takes accelerators: code 1 with lParam 0 matches it, while
    // code 1 with a control handle does not.
    return entry.nCode == nCode || (entry.nCode == 0 && fromAccelerator);
}

} // namespace

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP messageMap = {nullptr, &entries[0]};
    return &messageMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const
{
    return GetThisMessageMap();
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, UINT nCode, LPARAM lParam)
{
    for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap != nullptr;
         pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* pEntry = pMap->lpEntries; pEntry->nMessage != 0; ++pEntry) {
            if (MatchesCommand(*pEntry, nID, nCode, lParam)) {
                // Command handlers take no arguments, so the thunk gets zeros and its result is
                // dropped.
                pEntry->pfnThunk(this, 0, 0);
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CCmdTarget::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message == WM_COMMAND) {
        // Virtual, so an override such as a dialog's can pass unhandled commands on; FALSE lets
        // the caller fall back to default processing.
        if (!OnCmdMsg(LOWORD(wParam), HIWORD(wParam), lParam)) {
            return FALSE;
        }
        *pResult = 0;
        return TRUE;
    }
    for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap != nullptr;
         pMap = pMap->pfnGetBaseMap ? pMap->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* pEntry = pMap->lpEntries; pEntry->nMessage != 0; ++pEntry) {
            if (pEntry->nMessage == message) {
                *pResult = pEntry->pfnThunk(this, wParam, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}
