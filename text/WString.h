// The project's one 16-bit text type. Below the Win32 subset: it needs only the basic types.
#pragma once

#include <windef.h>

#include <string>

// UTF-16 on every build: WCHAR is wchar_t on Windows and char16_t on the host.
using WString = std::basic_string<WCHAR>;
