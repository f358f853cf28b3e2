// A std::bad_alloc in the middle of a scan, made real: the probe makes the program's own
// malloc fail (its import, not the system's allocations) on the dialog's thread while
// failing is set. Other threads keep theirs: the runtime's per-thread set-up of the probe's
// own threads aborts without memory. The entry runs inside the program on a thread that the
// driver created, with this record.
#pragma once

#include <windows.h>

struct SFaultProbe {
    HWND dialog;  // in: whose thread's allocations fail
    LONG fail;    // in: 1 to make every malloc of the program fail, 0 to let them pass again
    LONG hooked;  // out: 1 when the program's malloc goes through the probe
    LONG refused; // out: the allocations refused so far
};

#define FAULT_PROBE_ENTRY "FailAllocations"
