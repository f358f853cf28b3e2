// F1 must reach the application's help, and the help viewer must not open under the tests:
// it would block. The probe therefore replaces the program's WinHelpW import with a recorder
// (HookWinHelp) and hands back what was recorded (ReadWinHelpCalls). Both run inside the
// program, on threads that the driver created, with this record as their parameter.
#pragma once

#include <windows.h>

struct SHelpProbe {
    LONG hooked; // HookWinHelp: 1 when the import was replaced
    LONG calls;  // ReadWinHelpCalls: the calls so far, and the arguments of the last one
    HWND window;
    UINT command;
    WCHAR file[MAX_PATH];
};

#define HELP_PROBE_HOOK "HookWinHelp"
#define HELP_PROBE_READ "ReadWinHelpCalls"
