// Resource and command identifiers of zorvak_killer_gui.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_MAIN_DIALOG 102
#define IDI_MAIN_ICON 130
#define IDB_BANNER 131
#define IDI_SHELL_ICON 5
#define IDC_EDIT_LOG 1001
#define IDC_BUTTON_SCAN 1002
#define IDC_STATIC_STATUS 1003
#define IDM_ABOUTBOX 0x0010

#ifndef IDC_STATIC
// -1 is the usual identifier of controls never addressed; defined only when no earlier header has.
#define IDC_STATIC (-1)
#endif
