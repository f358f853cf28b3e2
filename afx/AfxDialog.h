// Modal dialogs from templates. DoModal runs the platform's modal loop (DialogBoxParamW);
// the dialog window is subclassed while it initialises, so every later message goes through
// the message map, and what the map does not handle goes to the dialog manager.
#pragma once

#include <windows.h>

#include "AfxWnd.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // Runs the dialog until it ends; the dialog's result, or -1 when it could not be made.
    // Without a parent the application's main window owns it, disabled while it runs.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

    // Loads the controls from the members; TRUE lets the platform focus the first tab stop.
    virtual BOOL OnInitDialog();

    BOOL OnCmdMsg(UINT nID, UINT nCode, LPARAM lParam) override;

protected:
    // Saves the controls into the members and ends with IDOK, unless a validation failed.
    virtual void OnOK();
    // Ends with IDCANCEL.
    virtual void OnCancel();
    // WM_HELP (F1): sends ID_HELP to the application's main window.
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    UINT m_nIDHelp; // the template's id
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    HWND ModalOwner() const;
    void CentreIfUnplaced();
};

// The class library's extended dialog; this program uses none of its extras.
class CDialogEx : public CDialog {
public:
    explicit CDialogEx(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    DECLARE_MESSAGE_MAP()
};
