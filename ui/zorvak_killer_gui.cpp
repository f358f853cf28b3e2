#include "zorvak_killer_gui.h"

#include <new>

#include "zorvak_killer_guiDlg.h"

BEGIN_MESSAGE_MAP(Czorvak_killer_guiApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

Czorvak_killer_guiApp::Czorvak_killer_guiApp()
{
    m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

Czorvak_killer_guiApp::~Czorvak_killer_guiApp() = default;

// The one application object; the class library's entry point runs it.
Czorvak_killer_guiApp theApp;

BOOL Czorvak_killer_guiApp::InitInstance()
{
    INITCOMMONCONTROLSEX initCtrls;
    initCtrls.dwSize = sizeof(initCtrls);
    initCtrls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&initCtrls);

    CWinApp::InitInstance();

    CShellManager* pShellManager = new (std::nothrow) CShellManager;

    SetRegistryKey(L"应用程序向导生成的本地应用程序");

    Czorvak_killer_guiDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    delete pShellManager;

    // No message loop of our own: the program ends once the dialog has closed.
    return FALSE;
}
