// Dialog data exchange: moves values between members and controls in either direction,
// and validates them on the way back.
#pragma once

#include <windows.h>

#include "AfxString.h"

class CWnd;

class CDataExchange {
public:
    // Thrown by Fail; UpdateData catches it and reports FALSE.
    struct Failure {};

    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

    // The control with that id, remembered as the one the next validation refers to.
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    HWND LastControl() const;

    // Puts the focus back on the control last exchanged (its text selected for an edit
    // control) and abandons the exchange.
    [[noreturn]] void Fail();

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    int m_idLastControl = 0;
    BOOL m_bEditLastControl = FALSE;
};

// Binds rControl to control nIDC the first time; later calls leave the binding alone.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// Limits the control exchanged just before to nChars characters; when saving, refuses a
// longer value with a message and fails the exchange.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
