// Kernel objects of processes and threads behind their handles, shared by the process,
// thread and memory calls of the layer.
#pragma once

#include <windows.h>

#include "ModelCore.h"

namespace winmodel::detail {

struct ProcessObject : Object {
    DWORD pid = 0;
    DWORD access = 0;
    std::optional<DWORD> OwnerProcessId() const override { return pid; }
};

struct ThreadObject : Object {
    DWORD pid = 0; // owning process
    DWORD tid = 0;
    DWORD access = 0;
    std::optional<DWORD> OwnerProcessId() const override { return pid; }
};

inline bool Grants(DWORD granted, DWORD wanted)
{
    return (granted & wanted) == wanted;
}

// The thread with that id in a live process, and that process; null when none.
Thread* FindLiveThread(DWORD tid, Process** owner);

// Ends a thread as TerminateThread and process exit do: its environment block goes with it.
void EndThread(Process& process, Thread& thread, DWORD exitCode);

} // namespace winmodel::detail
