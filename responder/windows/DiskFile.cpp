/*
 * Reads and replaces whole files on a Windows disk. ReadDiskFile opens the path itself without
 * following a reparse point, and reads only a plain disk file within a size limit. WriteDiskFile
 * writes the bytes under a new sibling name and flushes them, then moves that file over the
 * target. On any failure it deletes the sibling again.
 */
#include "DiskFile.h"

#include <windows.h>

#include "Format.h"
#include "Handles.h"

namespace {

WString Failure(const WString& path, const WCHAR* what)
{
    // Appends GetLastError, so it must run before any other call changes the last error.
    return Format(TEXT("%s: %s (error %u)"), path.c_str(), what, ::GetLastError());
}

// A name beside path that no other write uses, short enough beside any legal name: a run
// killed while writing leaves its own, which never stands in the way of the next.
WString FreshName(const WString& path, unsigned attempt)
{
    // Splits at the last separator of either kind; a bare name has no directory part.
    const size_t cut = path.find_last_of(TEXT("\\/"));
    const WString directory = cut == WString::npos ? WString() : path.substr(0, cut + 1);
    const WString name = cut == WString::npos ? path : path.substr(cut + 1);
    const WString prefix =
        Format(TEXT(".~new%u.%u."), static_cast<unsigned>(::GetCurrentProcessId()), attempt);
    // Each name carries the process id and attempt, so process 412, attempt 3 and "a.txt" give
    // ".~new412.3.a.txt". If prefix plus name would pass 255 characters, the name is replaced by
    // "tmp".
    return directory + prefix + (prefix.size() + name.size() <= 255 ? name : WString(TEXT("tmp")));
}

// CREATE_NEW: never through a link, nor over a file that is there.
HANDLE CreateFresh(const WString& path, WString& fresh)
{
    // Up to 100 names are tried. Only ERROR_FILE_EXISTS moves on to the next; any other failure
    // returns INVALID_HANDLE_VALUE at once.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        fresh = FreshName(path, attempt);
        const HANDLE file = ::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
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
    // Pipes, consoles, directories and reparse points are refused here.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        !::GetFileSizeEx(file.Get(), &size)) {
        error = path + TEXT(": not a regular file");
        return false;
    }
    // Size over limit is refused before any byte is read.
    if (static_cast<unsigned long long>(size.QuadPart) > limit) {
        error = Format(TEXT("%s: more than %u bytes, refused"), path.c_str(), static_cast<unsigned>(limit));
        return false;
    }
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // A single ReadFile must return every byte, and an empty file skips the read entirely.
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
    WString fresh;
    bool written = false;
    {
        // The handle lives only within this block, so it is closed before DeleteFileW or
        // MoveFileExW touch the file.
        const CKernelHandle file(CreateFresh(path, fresh));
        if (!file.IsValid()) {
            error = Failure(fresh, TEXT("can't create it"));
            return false;
        }
        DWORD count = 0;
        // FlushFileBuffers runs before the move, so the bytes reach disk before the name does.
        written = ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) &&
                  count == bytes.size() && ::FlushFileBuffers(file.Get());
        if (!written)
            error = Failure(fresh, TEXT("can't write it"));
    }
    if (!written) {
        ::DeleteFileW(fresh.c_str());
        return false;
    }
    // MOVEFILE_WRITE_THROUGH makes the call return only after the move itself has reached the
    // disk.
    if (!::MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = Failure(path, TEXT("can't put it in place"));
        ::DeleteFileW(fresh.c_str());
        return false;
    }
    return true;
}
