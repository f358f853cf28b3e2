// The removal of the threads of a process that started inside a module's range.
#pragma once

#include <windows.h>

// Terminates the threads of the process whose start address lies in [base, base + size].
void KillThreadsInRange(DWORD processId, DWORD base, DWORD size);
