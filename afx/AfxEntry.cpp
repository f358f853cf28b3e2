// The program's entry point: hands control to the one application object.
#include <windows.h>

#include "AfxWinApp.h"

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int)
{
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr) {
        return -1;
    }
    // The C++ runtime allocates a thread's exception state at its first throw and aborts when
    // it cannot: a first std::bad_alloc would end the program before any handler could catch
    // it. One throw now, while there is memory, has the state made.
    try {
        throw 0;
    } catch (int) {
    }
    pApp->AttachModule(hInstance);
    // Dialog programs run their whole life inside InitInstance; this library has no
    // message loop of the application's own to run afterwards, whatever it returns.
    pApp->InitInstance();
    return pApp->ExitInstance();
}
