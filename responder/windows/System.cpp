/*
 * Thin Windows wrappers for files, the environment, the clock and error text. ReadRegularFile is
 * the main one: it opens a file for reading, refuses anything that is not a disk file, and reads
 * the whole file in 64 KiB pieces within a byte limit, reporting the outcome in FileText fields.
 */
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Handles.h"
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
    // The first call gives the size with its terminator and 0 when the variable isn't set; the
    // second gives the length without it, so a value that grew in between makes length reach
    // needed and fails.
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
    // An ISO 8601 UTC time with milliseconds; hour 9, minute 5 and 7 milliseconds print as 09:05
    // and .007.
    std::snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", utc.wYear, utc.wMonth, utc.wDay,
                  utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds);
    return text;
}

std::FILE* OpenFile(const WString& path, const char* mode)
{
    // The narrow mode such as "rb" is widened because _wfopen takes a wide mode.
    const WString wideMode = FromUtf8(mode);
    return ::_wfopen(path.c_str(), wideMode.c_str());
}

namespace {

WString LastError()
{
    return FromUtf8("error " + std::to_string(::GetLastError()));
}

// A file on a disk, not a pipe, a console or a device opened by its name.
bool IsRegularFile(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info)
{
    return ::GetFileType(handle) == FILE_TYPE_DISK &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

} // namespace

FileText ReadRegularFile(const WString& path, size_t limit)
{
    using Result = FileText::Result;
    FileText file;
    const CKernelHandle handle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.IsValid()) {
        file.error = LastError();
        return file;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    // A failed information query counts as not regular, with no error text.
    if (!::GetFileInformationByHandle(handle.Get(), &info) || !IsRegularFile(handle.Get(), info)) {
        file.result = Result::NotRegular;
        return file;
    }
    // Joins the high and low 32-bit halves of the size.
    file.size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The size the handle reports is checked before reading; the loop checks the bytes actually
    // read again.
    if (file.size > limit) {
        file.result = Result::TooLarge;
        return file;
    }
    file.text.reserve(static_cast<size_t>(file.size));
    std::vector<char> buffer(65536);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(handle.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            file.error = LastError();
            // A failed read leaves no partial text behind.
            file.text.clear();
            return file;
        }
        if (got == 0)
            break;
        // A file that grows while it is read is held to the same bound.
        if (file.text.size() + got > limit) {
            // size then tells how far the reading got: with a limit of 100, 90 bytes held and 20
            // more read, it is 110.
            file.size = file.text.size() + got;
            file.text.clear();
            file.result = Result::TooLarge;
            return file;
        }
        file.text.append(buffer.data(), got);
    }
    file.result = Result::Read;
    return file;
}

bool ReplaceFile(const WString& from, const WString& to)
{
    // MOVEFILE_REPLACE_EXISTING overwrites the target, and MOVEFILE_WRITE_THROUGH makes the call
    // return only once the move is flushed to disk.
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
           FALSE;
}

bool RemoveFile(const WString& path)
{
    return ::DeleteFileW(path.c_str()) != FALSE;
}

WString LastSystemError()
{
    // Uses errno, not GetLastError, so it describes C runtime failures such as those of OpenFile.
    return FromUtf8(std::strerror(errno));
}
