// The window of 32-bit user space where the system places thread environment blocks, read
// page by page from the top down: shared by the removal of injected threads and the survey.
#pragma once

#include <windows.h>

constexpr DWORD kProbeTop = 0x7FFDE000;    // not itself read
constexpr DWORD kProbeBottom = 0x6FFDE000; // the last page read
constexpr DWORD kPageStep = 0x1000;

// The fields of a thread environment block that the probe uses.
struct ThreadBlock {
    DWORD stackBase;
    DWORD self;
    DWORD processId;
    DWORD threadId;
};

// The first 64 bytes of the page, read from the process.
bool ReadThreadBlock(HANDLE process, DWORD page, ThreadBlock& block);
// The start-address word 12 bytes below the stack base.
bool ReadStartAddress(HANDLE process, DWORD stackBase, DWORD& start);
// base <= start <= base + size, the upper end taken modulo 2^32 and included.
bool IsStartInRange(DWORD start, DWORD base, DWORD size);

// Calls visit(threadId, start) for each block of the window that names the process and its
// own page and whose start word can be read; a false from visit ends the walk.
template <class Visit> void WalkThreadBlocks(HANDLE process, DWORD processId, Visit visit)
{
    DWORD page = kProbeTop;
    do {
        page -= kPageStep;
        ThreadBlock block;
        if (!ReadThreadBlock(process, page, block) || block.processId != processId || block.self != page)
            continue;
        DWORD start = 0;
        if (!ReadStartAddress(process, block.stackBase, start))
            continue;
        if (!visit(block.threadId, start))
            break;
    } while (page > kProbeBottom);
}
