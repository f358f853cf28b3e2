// The application object: runs the main dialog and ends the program when it closes.
#pragma once

#include "afxwin.h"

class Czorvak_killer_guiApp : public CWinApp {
public:
    Czorvak_killer_guiApp();
    ~Czorvak_killer_guiApp() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
