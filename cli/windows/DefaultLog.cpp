/*
 * Gives the default log path as SystemRoot's Debug directory, expanded in place.
 */
#include <windows.h>

#include "DefaultLog.h"

std::optional<WString> DefaultLogPath()
{
    WCHAR path[MAX_PATH];
    const DWORD length = ::ExpandEnvironmentStringsW(L"%SystemRoot%\\Debug\\zorvak-scan.log", path, MAX_PATH);
    // Zero means failure; a longer result is the size needed, so it was cut short.
    if (length == 0 || length > MAX_PATH)
        return std::nullopt;
    return WString(path);
}
