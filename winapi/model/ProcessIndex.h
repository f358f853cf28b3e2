// Look-ups of processes and threads by id, so that a call naming one costs the same however
// many the machine holds. AddProcess and AddThread keep the index up to date; after Reset,
// or once a caller has taken the list itself through Processes(), it is rebuilt whole at
// the next look-up.
#pragma once

#include <windows.h>

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <utility>

#include "winmodel.h"

namespace winmodel::detail {

struct ProcessIndex {
    bool stale = true;
    std::size_t count = 0;                            // the list's size and storage when built, in case a
    const Process* data = nullptr;                    // caller kept the list and changed it since
    std::unordered_map<DWORD, std::size_t> processes; // pid to the first process with it
    // tid to where it first lies in each process that holds it: process, then thread
    std::unordered_multimap<DWORD, std::pair<std::size_t, std::size_t>> threads;
};

// Marks the index for rebuilding.
void InvalidateIndex();
// Adds the process just appended to the machine's list, or the thread just appended to
// a process's list.
void IndexAddedProcess();
void IndexAddedThread(const Process& process);

Process* IndexedProcess(DWORD pid);

// The thread of that id in this process (its first, as a walk of its list finds it), or null;
// none when the process is not one of the machine's list, and only a walk can tell.
std::optional<Thread*> IndexedThread(const Process& process, DWORD tid);

// The live thread of that id in the first live process that holds it, and that process.
Thread* IndexedLiveThread(DWORD tid, Process** owner);

} // namespace winmodel::detail
