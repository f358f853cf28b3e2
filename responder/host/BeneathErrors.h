// What the file layer's refusals beneath the Windows directory mean, for messages.
#pragma once

#include <windows.h>

#include "WString.h"

// "a link, which is not followed", "names one case apart on its way, neither taken", ...
WString RefusalWords(DWORD error);

// The path as the host writes it, also where part of it is missing.
WString ShownOnHost(const WString& path);
