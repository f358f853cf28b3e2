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

// The all-access masks of XP and Server 2003.
constexpr DWORD kProcessAllAccessBeforeVista = 0x1F0FFF;
constexpr DWORD kThreadAllAccessBeforeVista = 0x1F03FF;

// False on a machine before Vista when desiredAccess asks for a bit outside that
// version's all-access mask: the system refuses the open with ERROR_ACCESS_DENIED.
bool IsAccessKnown(DWORD desiredAccess, DWORD allAccessBeforeVista);

// The thread with that id in a live process, and that process; null when none.
Thread* FindLiveThread(DWORD tid, Process** owner);

// Ends a thread as TerminateThread and process exit do: its environment block goes with it.
void EndThread(Process& process, Thread& thread, DWORD exitCode);

} // namespace winmodel::detail
