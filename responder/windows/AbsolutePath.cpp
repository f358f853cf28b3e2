#include <windows.h>

#include "AbsolutePath.h"

// Windows keeps no look-up of its own beneath the Windows directory: the path stays as given.
std::optional<WString> AbsolutePath(const WString& path)
{
    return path;
}
