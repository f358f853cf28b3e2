// Opens and closes a file for reading as the verdict does: whether it opened (the last error
// says why not), and the file layer knows what was judged.
#pragma once

#include <windows.h>

#include <string>

inline bool OpensForReading(const std::u16string& path)
{
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}
