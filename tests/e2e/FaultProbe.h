// A std::bad_alloc in the middle of a scan, made real: the probe makes the program's own
// malloc (its import, not the system's allocations) refuse one allocation on the dialog's
// thread. Armed while the dialog is idle, the refusal waits for the scan's first platform
// call (the program's CreateToolhelp32Snapshot import), so that no other handler of the
// dialog (a paint, the end of a closing box) ever meets it. The entry runs inside the
// program on a thread that the driver created, with this record.
#pragma once

#include <windows.h>

struct SFaultProbe {
    HWND dialog;  // in: whose thread's allocation is refused
    LONG fail;    // in: 1 to arm, 0 to disarm
    LONG hooked;  // out: 1 when the program's malloc and snapshot calls go through the probe
    LONG refused; // out: the allocations refused so far
};

#define FAULT_PROBE_ENTRY "FailAllocations"
