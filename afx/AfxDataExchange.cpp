/*
 * Exchanges values between a dialog's members and its child controls, in the direction set by
 * m_bSaveAndValidate. Each DDX call first prepares its control, which records that control's id. A
 * DDV call or Fail that follows then refers to that control. Any failure throws
 * CDataExchange::Failure, which abandons the rest of the exchange.
 */
#include "AfxDataExchange.h"

#include "AfxWinApp.h"
#include "AfxWnd.h"

namespace {

// Our wording of the class library's standard "too many characters" message.
const WCHAR kTooManyCharacters[] = L"此处最多只能输入 %d 个字符。";

CString WindowText(HWND hWnd)
{
    const int length = ::GetWindowTextLengthW(hWnd);
    if (length <= 0) {
        return CString();
    }
    WString text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(hWnd, &text[0], length + 1);
    // Keeps only the characters actually copied. For example, with a length of 5 and a 6-slot
    // buffer, a copy of 5 leaves 5 characters; a failed copy leaves an empty string.
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return CString(text);
}

void ShowTooManyCharacters(HWND hOwner, int nChars)
{
    CString message;
    message.Format(kTooManyCharacters, nChars);
    CWinApp* pApp = AfxGetApp();
    LPCWSTR caption = pApp != nullptr ? static_cast<LPCWSTR>(pApp->m_strAppName) : nullptr;
    ::MessageBoxW(hOwner, message, caption, MB_OK | MB_ICONEXCLAMATION);
}

} // namespace

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
{
}

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    HWND hWndCtrl = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    if (hWndCtrl == nullptr) {
        // The template lacks the control: no exchange can be made with it.
        throw Failure();
    }
    // The edit flag is cleared here; PrepareEditCtrl sets it again afterwards, so only text
    // exchanges select their text on failure.
    m_idLastControl = nIDC;
    m_bEditLastControl = FALSE;
    return hWndCtrl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC)
{
    HWND hWndCtrl = PrepareCtrl(nIDC);
    m_bEditLastControl = TRUE;
    return hWndCtrl;
}

HWND CDataExchange::LastControl() const
{
    return ::GetDlgItem(m_pDlgWnd->m_hWnd, m_idLastControl);
}

void CDataExchange::Fail()
{
    // An id of 0 means no control has been prepared yet; then Fail only throws.
    HWND hWndLast = m_idLastControl != 0 ? LastControl() : nullptr;
    if (m_bSaveAndValidate && hWndLast != nullptr) {
        ::SetFocus(hWndLast);
        if (m_bEditLastControl) {
            ::SendMessageW(hWndLast, EM_SETSEL, 0, -1);
        }
    }
    throw Failure();
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // An already bound control is skipped, so repeated UpdateData calls do not subclass it twice.
    if (rControl.m_hWnd != nullptr) {
        return;
    }
    HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
    if (!rControl.SubclassWindow(hWndCtrl)) {
        pDX->Fail();
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = WindowText(hWndCtrl);
    } else {
        ::SetWindowTextW(hWndCtrl, value);
    }
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars)
{
    // This refers to the control of the immediately preceding DDX call, so a DDV_MaxChars call
    // must follow its DDX_Text.
    HWND hWndLast = pDX->LastControl();
    if (!pDX->m_bSaveAndValidate) {
        // Edit controls take the first, combo boxes the second; other controls ignore both.
        ::SendMessageW(hWndLast, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
        ::SendMessageW(hWndLast, CB_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
        return;
    }
    // With nChars 10, an 11-character value shows the message and fails; a 10-character value
    // passes.
    if (value.GetLength() > nChars) {
        ShowTooManyCharacters(pDX->m_pDlgWnd->m_hWnd, nChars);
        pDX->Fail();
    }
}
