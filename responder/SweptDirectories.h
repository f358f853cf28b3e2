// The drivers directories the responder sweeps: the dialog's, and on 64-bit Windows also
// SysWOW64\Drivers, where a 32-bit program's writes to System32 land.
#pragma once

#include <windows.h>

// A null-ended list of templates, as ForEachDriversDirectory takes it.
const WCHAR* const* SweptDirectoryTemplates();
