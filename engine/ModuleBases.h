// Module bases at the width of the platform's pointers: in a 64-bit process a module may lie
// above 4 GiB, where the census's 32-bit records cut it.
#pragma once

#include <windows.h>

// The base of the module of the process whose low 32 bits are base32; base32 itself when
// the module snapshot can't be taken or does not show it.
ULONG_PTR FullModuleBase(DWORD processId, DWORD base32);
