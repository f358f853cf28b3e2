#include <windows.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "System.h"
#include "Utf8.h"

bool IsDirectory(const WString& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SetEnvironment(const WString& name, const WString& value)
{
    return ::SetEnvironmentVariableW(name.c_str(), value.c_str()) != FALSE;
}

bool GetEnvironment(const WString& name, WString& value)
{
    const DWORD needed = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (needed == 0)
        return false;
    std::vector<WCHAR> buffer(needed);
    const DWORD length = ::GetEnvironmentVariableW(name.c_str(), buffer.data(), needed);
    if (length == 0 || length >= needed)
        return false;
    value.assign(buffer.data(), length);
    return true;
}

std::string UtcTimestamp()
{
    SYSTEMTIME utc = {};
    ::GetSystemTime(&utc);
    char text[64];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", utc.wYear, utc.wMonth, utc.wDay,
                  utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds);
    return text;
}

std::FILE* OpenFile(const WString& path, const char* mode)
{
    const WString wideMode = FromUtf8(mode);
    return ::_wfopen(path.c_str(), wideMode.c_str());
}

bool ReplaceFile(const WString& from, const WString& to)
{
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
           FALSE;
}

bool RemoveFile(const WString& path)
{
    return ::DeleteFileW(path.c_str()) != FALSE;
}

WString LastSystemError()
{
    return FromUtf8(std::strerror(errno));
}
