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

// What a caller without SeDebugPrivilege may still open a system-account process or
// its threads for.
constexpr DWORD kSynchronize = 0x00100000;
constexpr DWORD kProcessQueryAccess =
    PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION | kSynchronize;
constexpr DWORD kThreadQueryAccess =
    THREAD_QUERY_INFORMATION | THREAD_QUERY_LIMITED_INFORMATION | kSynchronize;

// True when the process needs the debug privilege for desiredAccess and the caller's token
// does not have it enabled: the system refuses the open with ERROR_ACCESS_DENIED.
bool LacksDebugPrivilege(const Process& process, DWORD desiredAccess, DWORD queryAccess);

// The thread with that id in a live process, and that process; null when none.
Thread* FindLiveThread(DWORD tid, Process** owner);

// Ends a thread as TerminateThread and process exit do: its environment block goes with it.
void EndThread(Process& process, Thread& thread, DWORD exitCode);

} // namespace winmodel::detail
