// Wine keeps menus inside the process that owns them: another process gets no system menu
// from GetSystemMenu. The driver therefore loads a small probe library into the program
// and runs ReadSystemMenu there on a thread of its own; the probe fills this record in the
// program's memory and the driver reads it back.
#pragma once

#include <windows.h>

struct SMenuProbe {
    HWND dialog;
    LONG count; // -1: the window has no system menu
    struct {
        UINT type;
        UINT id;
        WCHAR text[64];
    } items[32];
};

#define MENU_PROBE_ENTRY "ReadSystemMenu"
