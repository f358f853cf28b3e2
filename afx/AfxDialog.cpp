#include "AfxDialog.h"

#include "AfxWinApp.h"
#include "DialogPlacement.h"

namespace {

afx_placement::Box ToBox(const RECT& rect)
{
    return {rect.left, rect.top, rect.right, rect.bottom};
}

// The area a dialog is centred over: its owner when that is on screen, else the work area.
RECT CentringArea(HWND hOwner, const RECT& workArea)
{
    RECT area = workArea;
    if (hOwner != nullptr && ::IsWindowVisible(hOwner) && !::IsIconic(hOwner)) {
        ::GetWindowRect(hOwner, &area);
    }
    return area;
}

RECT WorkAreaNear(HWND hWnd)
{
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (::GetMonitorInfoW(::MonitorFromWindow(hWnd, MONITOR_DEFAULTTONEAREST), &info)) {
        return info.rcWork;
    }
    RECT workArea = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    return workArea;
}

bool TemplateNeedsCentring(HINSTANCE hInstance, UINT nIDTemplate)
{
    HRSRC hResource = ::FindResourceW(hInstance, MAKEINTRESOURCEW(nIDTemplate), RT_DIALOG);
    HGLOBAL hData = hResource != nullptr ? ::LoadResource(hInstance, hResource) : nullptr;
    const void* pData = hData != nullptr ? ::LockResource(hData) : nullptr;
    afx_placement::TemplateHeader header = {};
    return pData != nullptr &&
           afx_placement::ReadTemplateHeader(pData, ::SizeofResource(hInstance, hResource), header) &&
           afx_placement::NeedsCentring(header);
}

} // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
ON_WM_HELPINFO()
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd)
{
}

INT_PTR CDialog::DoModal()
{
    return ::DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDHelp), ModalOwner(),
                             &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(int nResult)
{
    ::EndDialog(m_hWnd, nResult);
}

HWND CDialog::ModalOwner() const
{
    if (m_pParentWnd != nullptr) {
        return m_pParentWnd->m_hWnd;
    }
    CWinApp* pApp = AfxGetApp();
    CWnd* pMainWnd = pApp != nullptr ? pApp->m_pMainWnd : nullptr;
    // The main dialog itself is the main window; it has no owner.
    if (pMainWnd == nullptr || pMainWnd == this) {
        return nullptr;
    }
    return pMainWnd->m_hWnd;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // Only the first message the object must see comes this way; once subclassed, the
    // dialog's messages reach the object before the dialog manager calls us.
    if (message != WM_INITDIALOG) {
        return FALSE;
    }
    CDialog* pDlg = reinterpret_cast<CDialog*>(lParam);
    if (!pDlg->SubclassWindow(hWnd)) {
        ::EndDialog(hWnd, -1);
        return FALSE;
    }
    return pDlg->Dispatch(WM_INITDIALOG, wParam, lParam);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        const BOOL bSetFocus = OnInitDialog();
        CentreIfUnplaced();
        return bSetFocus;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::CentreIfUnplaced()
{
    if (!TemplateNeedsCentring(AfxGetResourceHandle(), m_nIDHelp)) {
        return;
    }
    HWND hOwner = ::GetWindow(m_hWnd, GW_OWNER);
    const RECT workArea = WorkAreaNear(hOwner != nullptr ? hOwner : m_hWnd);
    RECT window = {};
    ::GetWindowRect(m_hWnd, &window);
    const afx_placement::Origin origin =
        afx_placement::CentredOrigin(ToBox(window), ToBox(CentringArea(hOwner, workArea)), ToBox(workArea));
    ::SetWindowPos(m_hWnd, nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CDialog::OnCmdMsg(UINT nID, UINT nCode, LPARAM lParam)
{
    if (CWnd::OnCmdMsg(nID, nCode, lParam)) {
        return TRUE;
    }
    // Commands the dialog does not handle get a last chance at the application; the
    // system's own commands and control notifications do not.
    const bool isCommand = nCode == 0 || (nCode == 1 && lParam == 0);
    CWinApp* pApp = AfxGetApp();
    return isCommand && nID < 0xF000 && pApp != nullptr && pApp->OnCmdMsg(nID, nCode, lParam);
}

BOOL CDialog::OnHelpInfo(HELPINFO*)
{
    // F1 anywhere in a dialog, its controls and its menu asks for the application's help.
    CWinApp* pApp = AfxGetApp();
    CWnd* pMainWnd = pApp != nullptr ? pApp->m_pMainWnd : nullptr;
    if (pMainWnd == nullptr || pMainWnd->m_hWnd == nullptr) {
        return static_cast<BOOL>(Default());
    }
    pMainWnd->SendMessage(WM_COMMAND, ID_HELP);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE)) {
        return;
    }
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

CDialogEx::CDialogEx(UINT nIDTemplate, CWnd* pParentWnd) : CDialog(nIDTemplate, pParentWnd)
{
}
