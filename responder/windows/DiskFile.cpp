#include "DiskFile.h"

#include <windows.h>

#include "Format.h"
#include "Handles.h"

namespace {

WString Failure(const WString& path, const WCHAR* what)
{
    return Format(TEXT("%s: %s (error %u)"), path.c_str(), what, ::GetLastError());
}

} // namespace

bool ReadDiskFile(const WString& path, size_t limit, std::string& bytes, bool& missing, WString& error)
{
    // The reparse point itself is opened, never what it leads to.
    CKernelHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.IsValid()) {
        missing = ::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND;
        error = Failure(path, TEXT("can't open it"));
        return false;
    }
    missing = false;
    BY_HANDLE_FILE_INFORMATION info = {};
    LARGE_INTEGER size = {};
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        !::GetFileSizeEx(file.Get(), &size)) {
        error = path + TEXT(": not a regular file");
        return false;
    }
    if (static_cast<unsigned long long>(size.QuadPart) > limit) {
        error = Format(TEXT("%s: more than %u bytes, refused"), path.c_str(), static_cast<unsigned>(limit));
        return false;
    }
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() &&
        (!::ReadFile(file.Get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) ||
         read != bytes.size())) {
        error = Failure(path, TEXT("can't read it"));
        return false;
    }
    return true;
}

bool WriteDiskFile(const WString& path, const std::string& bytes, WString& error)
{
    const WString fresh = path + TEXT(".~new");
    bool written = false;
    {
        const CKernelHandle file(::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsValid()) {
            error = Failure(fresh, TEXT("can't create it"));
            return false;
        }
        DWORD count = 0;
        written = ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) &&
                  count == bytes.size() && ::FlushFileBuffers(file.Get());
        if (!written)
            error = Failure(fresh, TEXT("can't write it"));
    }
    if (!written) {
        ::DeleteFileW(fresh.c_str());
        return false;
    }
    if (!::MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = Failure(path, TEXT("can't put it in place"));
        ::DeleteFileW(fresh.c_str());
        return false;
    }
    return true;
}
