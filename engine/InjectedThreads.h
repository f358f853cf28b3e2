// The removal of the threads of a process that started inside a module's range.
#pragma once

#include <windows.h>

// Terminates the threads of the process whose start address lies in [base, base + size].
// False when the process could not be opened, OpenThread was not found, or a thread in
// the range could not be opened or terminated.
bool KillThreadsInRange(DWORD processId, DWORD base, DWORD size);
