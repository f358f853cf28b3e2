#include <windows.h>

#include "ShownPath.h"

// Gives the absolute form of path for display, or path itself when either call fails. The first
// call returns the size with its terminator and the second the length without it, so success means
// written is below size.
WString ShownPath(const WString& path)
{
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    WString full(size, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (written == 0 || written >= size)
        return path;
    full.resize(written);
    return full;
}
