// The program's entry point: hands control to the one application object.
#include <windows.h>

#include "AfxWinApp.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int)
{
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr) {
        return -1;
    }
    pApp->AttachModule(hInstance);
    // Dialog programs run their whole life inside InitInstance; this library has no
    // message loop of the application's own to run afterwards, whatever it returns.
    pApp->InitInstance();
    return pApp->ExitInstance();
}
