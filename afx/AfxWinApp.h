// CWinApp: the one application object. The entry point of the class library calls its
// InitInstance once; a dialog program runs its main dialog there and returns FALSE.
#pragma once

#include <windows.h>

#include <map>
#include <memory>

#include "AfxCmdTarget.h"
#include "AfxString.h"

class CMenu;
class CWnd;

// The help command the application object answers; F1 in a dialog sends it to the main window.
#ifndef ID_HELP
#define ID_HELP 0xE146
#endif

// Bits of CWinApp::m_dwRestartManagerSupportFlags.
#define AFX_RESTART_MANAGER_SUPPORT_RESTART 0x01

class CWinApp : public CCmdTarget {
public:
    CWinApp();
    ~CWinApp() override;

    // Registers the program with the restart manager when m_dwRestartManagerSupportFlags
    // asks for it, on systems that have one. Always TRUE.
    virtual BOOL InitInstance();
    // The program's exit code once InitInstance has returned.
    virtual int ExitInstance();

    HICON LoadIcon(UINT nIDResource) const;
    // Remembers the key under which profile settings would go; nothing is written.
    void SetRegistryKey(LPCWSTR lpszRegistryKey);

    // The standard help command: the application's help file at its contents.
    afx_msg void OnHelp();

    CWnd* m_pMainWnd = nullptr;
    DWORD m_dwRestartManagerSupportFlags = 0;
    HINSTANCE m_hInstance = nullptr;
    CString m_strAppName;      // the module's file name without its extension
    CString m_strHelpFilePath; // the module's path with ".HLP" for its extension
    CString m_strRegistryKey;
    CString m_strProfileName;

    // Class library use: set up from the module before InitInstance.
    void AttachModule(HINSTANCE hInstance);
    // Class library use: the one wrapper object of a menu handle.
    CMenu* WrapMenu(HMENU hMenu);

private:
    void RegisterRestart();

    std::map<HMENU, std::unique_ptr<CMenu>> m_menuWrappers;
};

CWinApp* AfxGetApp();
// The module that holds the program's resources.
HINSTANCE AfxGetResourceHandle();
