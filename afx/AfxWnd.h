// CWnd: a C++ object bound to one window. A bound window is subclassed, so that its messages
// pass through the object's message map before the window's own procedure sees them.
#pragma once

#include <windows.h>

#include "AfxCmdTarget.h"

class CDataExchange;
class CMenu;

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // Binds the object to an existing window and routes its messages through the map.
    BOOL SubclassWindow(HWND hWnd);
    HWND UnsubclassWindow();

    void SetWindowText(LPCWSTR lpszString);
    CMenu* GetSystemMenu(BOOL bRevert) const;
    BOOL IsIconic() const;
    void GetClientRect(LPRECT lpRect) const;
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // Runs the data exchange; FALSE when a validation failed (the user has been told).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    HWND m_hWnd = nullptr;

protected:
    // The platform's default processing of the message being handled, with its own parameters.
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void DoDataExchange(CDataExchange* pDX);

    afx_msg void OnPaint();

private:
    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    // noexcept: an exception must not unwind through the platform's frames. Dispatch is
    // where every message reaches the object; it catches what a handler throws, tells the
    // user in a message box owned by the main window, and answers 0.
    static LRESULT CALLBACK SubclassProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    void ReportHandlerFault(UINT message, LPCWSTR lpszText) noexcept;

    WNDPROC m_pfnSuper = nullptr;
    CurrentMessage m_current = {0, 0, 0};

    friend class CDialog;
};
