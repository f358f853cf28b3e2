#include "AfxWnd.h"

#include "AfxDataExchange.h"
#include "AfxMenu.h"
#include "AfxWinApp.h"
#include "HandlerFault.h"

namespace {

// The window property that leads from a subclassed window back to its CWnd.
const WCHAR kObjectProperty[] = L"ZorvakAfxWnd";

CWnd* ObjectOf(HWND hWnd)
{
    return static_cast<CWnd*>(::GetPropW(hWnd, kObjectProperty));
}

} // namespace

CWnd::~CWnd()
{
    // A window may outlive its object; it must not keep routing into freed memory.
    if (m_hWnd != nullptr) {
        UnsubclassWindow();
    }
    CWinApp* pApp = AfxGetApp();
    if (pApp != nullptr && pApp->m_pMainWnd == this) {
        pApp->m_pMainWnd = nullptr;
    }
}

BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (hWnd == nullptr || m_hWnd != nullptr || ObjectOf(hWnd) != nullptr) {
        return FALSE;
    }
    if (!::SetPropW(hWnd, kObjectProperty, this)) {
        return FALSE;
    }
    ::SetLastError(ERROR_SUCCESS);
    const LONG_PTR previous =
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::SubclassProc));
    if (previous == 0 && ::GetLastError() != ERROR_SUCCESS) {
        ::RemovePropW(hWnd, kObjectProperty);
        return FALSE;
    }
    m_hWnd = hWnd;
    m_pfnSuper = reinterpret_cast<WNDPROC>(previous);
    return TRUE;
}

HWND CWnd::UnsubclassWindow()
{
    HWND hWnd = m_hWnd;
    if (hWnd == nullptr) {
        return nullptr;
    }
    // Only put the old procedure back if nobody has subclassed the window on top of us.
    if (::GetWindowLongPtrW(hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&CWnd::SubclassProc)) {
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    ::RemovePropW(hWnd, kObjectProperty);
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
    return hWnd;
}

LRESULT CALLBACK CWnd::SubclassProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    CWnd* pWnd = ObjectOf(hWnd);
    if (pWnd == nullptr) {
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        // The last message of the window: let its own procedure finish, then let go of it.
        const LRESULT result = ::CallWindowProcW(pWnd->m_pfnSuper, hWnd, message, wParam, lParam);
        pWnd->UnsubclassWindow();
        return result;
    }
    return pWnd->Dispatch(message, wParam, lParam);
}

LRESULT CWnd::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // Handlers can send messages to their own window; each level keeps its own message.
    const CurrentMessage outer = m_current;
    m_current = {message, wParam, lParam};
    // A handler's exception ends at its own message: the user is told and the program goes on.
    const LRESULT result = afx_fault::CallGuarded(
        [&] { return WindowProc(message, wParam, lParam); },
        [&](const afx_fault::FaultText& fault) { ReportHandlerFault(message, fault.text); }, LRESULT(0));
    m_current = outer;
    return result;
}

void CWnd::ReportHandlerFault(UINT message, LPCWSTR lpszText) noexcept
{
    // A paint handler that failed before its EndPaint would be asked to paint again at once.
    if (message == WM_PAINT) {
        ::ValidateRect(m_hWnd, nullptr);
    }
    CWinApp* pApp = AfxGetApp();
    CWnd* pMainWnd = pApp != nullptr ? pApp->m_pMainWnd : nullptr;
    HWND hOwner = pMainWnd != nullptr ? pMainWnd->m_hWnd : nullptr;
    LPCWSTR caption = pApp != nullptr ? static_cast<LPCWSTR>(pApp->m_strAppName) : nullptr;
    ::MessageBoxW(hOwner, lpszText, caption, MB_OK | MB_ICONEXCLAMATION);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (OnWndMsg(message, wParam, lParam, &result)) {
        return result;
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper != nullptr) {
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    }
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

void CWnd::OnPaint()
{
    Default();
}

void CWnd::SetWindowText(LPCWSTR lpszString)
{
    ::SetWindowTextW(m_hWnd, lpszString);
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const
{
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert));
}

BOOL CWnd::IsIconic() const
{
    return ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    ::GetClientRect(m_hWnd, lpRect);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CDataExchange::Failure&) {
        return FALSE;
    }
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*)
{
}
