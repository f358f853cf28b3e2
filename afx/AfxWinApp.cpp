#include "AfxWinApp.h"

#include "AfxMenu.h"
#include "AfxWnd.h"

namespace {

// The one application object; set while it exists.
CWinApp* g_pApp = nullptr;

// kernel32's RegisterApplicationRestart, which Windows XP does not have.
typedef HRESULT(WINAPI* RegisterApplicationRestartFn)(PCWSTR pwzCommandline, DWORD dwFlags);

CString ModulePath(HINSTANCE hInstance)
{
    WString path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(hInstance, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) {
            return CString();
        }
        if (length < path.size()) {
            path.resize(length);
            return CString(path);
        }
        path.resize(path.size() * 2); // truncated: try again with more room
    }
}

// Splits a module path into the part before its extension and the bare name.
void SplitModulePath(const WString& path, WString& stem, WString& name)
{
    const size_t slash = path.find_last_of(L"\\/");
    const size_t nameStart = slash == WString::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of(L'.');
    const size_t stemEnd = dot == WString::npos || dot < nameStart ? path.size() : dot;
    stem = path.substr(0, stemEnd);
    name = path.substr(nameStart, stemEnd - nameStart);
}

} // namespace

CWinApp* AfxGetApp()
{
    return g_pApp;
}

HINSTANCE AfxGetResourceHandle()
{
    if (g_pApp != nullptr && g_pApp->m_hInstance != nullptr) {
        return g_pApp->m_hInstance;
    }
    return ::GetModuleHandleW(nullptr);
}

CWinApp::CWinApp()
{
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this) {
        g_pApp = nullptr;
    }
}

void CWinApp::AttachModule(HINSTANCE hInstance)
{
    m_hInstance = hInstance;
    WString stem;
    WString name;
    SplitModulePath(WString(static_cast<LPCWSTR>(ModulePath(hInstance))), stem, name);
    m_strAppName = CString(name);
    m_strHelpFilePath = CString(stem + L".HLP");
}

BOOL CWinApp::InitInstance()
{
    if (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART) {
        RegisterRestart();
    }
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

void CWinApp::RegisterRestart()
{
    HMODULE hKernel = ::GetModuleHandleW(L"kernel32.dll");
    if (hKernel == nullptr) {
        return;
    }
    // Looked up at run time so that the program still loads on Windows XP.
    const auto pfnRegister = reinterpret_cast<RegisterApplicationRestartFn>(
        reinterpret_cast<void (*)()>(::GetProcAddress(hKernel, "RegisterApplicationRestart")));
    if (pfnRegister != nullptr) {
        // The program reads no command line, so it is restarted without one; flags 0: restart
        // after a crash, a hang, an update and a reboot alike.
        pfnRegister(nullptr, 0);
    }
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDResource));
}

void CWinApp::SetRegistryKey(LPCWSTR lpszRegistryKey)
{
    m_strRegistryKey = CString(lpszRegistryKey);
    m_strProfileName = m_strAppName;
}

void CWinApp::OnHelp()
{
    HWND hMain = m_pMainWnd != nullptr ? m_pMainWnd->m_hWnd : nullptr;
    ::WinHelpW(hMain, m_strHelpFilePath, HELP_FINDER, 0);
}

CMenu* CWinApp::WrapMenu(HMENU hMenu)
{
    std::unique_ptr<CMenu>& wrapper = m_menuWrappers[hMenu];
    if (!wrapper) {
        wrapper = std::make_unique<CMenu>(hMenu);
    }
    return wrapper.get();
}
