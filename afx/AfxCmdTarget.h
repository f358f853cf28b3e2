// The root of every class that receives messages through a message map.
#pragma once

#include <windows.h>

#include "AfxMsgMap.h"

class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // Runs the handler of the first entry, from this class's table up to the root, that
    // matches the message. False when no table has one.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

    // A WM_COMMAND by its parts; routing classes extend it (a dialog hands on to the application).
    virtual BOOL OnCmdMsg(UINT nID, UINT nCode, LPARAM lParam);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};
