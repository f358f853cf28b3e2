// The host's Win32 subset: the calls the engine makes, with the platform's names,
// types, results, failure values and GetLastError.
#pragma once

#include "winapi/types.h"
#include "winapi/process.h"
#include "winapi/file.h"
