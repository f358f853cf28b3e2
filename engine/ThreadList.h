// The threads of a process as the system lists them, and the routine each was created to
// run as the system keeps it: a witness that does not depend on where a thread's
// environment block or stack lie.
#pragma once

#include <windows.h>

#include <vector>

// The ids of the live threads of every process, by owner, from one thread snapshot.
struct ThreadListing {
    bool bTaken = false;                          // the snapshot could be taken
    DWORD dwError = 0;                            // why not
    std::vector<std::pair<DWORD, DWORD>> threads; // owner process id, thread id
};
ThreadListing ListSystemThreads();

// What the start-address query answered for one thread.
struct StartQuery {
    bool bAnswered = false;
    ULONG_PTR start = 0;
    const char* szFailedCall = nullptr; // the call that failed, when not answered
    DWORD dwError = 0;                  // its last error, or its NTSTATUS
};
// Opens the thread for query access alone and asks for its Win32 start address.
StartQuery QueryThreadStart(DWORD threadId);

// The same through a handle the caller holds, opened with query access.
StartQuery QueryStartThrough(HANDLE thread);

// The process that owns the thread behind the handle (query access); 0 when the system
// does not say.
DWORD OwnerThrough(HANDLE thread);
