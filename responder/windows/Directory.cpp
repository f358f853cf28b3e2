/*
 * Lists one Windows directory with FindFirstFileW, and joins path names with a backslash.
 */
#include <windows.h>

#include "Directory.h"
#include "Handles.h"

bool ListDirectory(const WString& directory, DirectoryListing& entries)
{
    entries.Clear();
    WIN32_FIND_DATAW data = {};
    const CFindHandle search(::FindFirstFileW(JoinPath(directory, TEXT("*")).c_str(), &data));
    if (!search.IsValid())
        return ::GetLastError() == ERROR_FILE_NOT_FOUND; // a drive's root may hold nothing at all
    do {
        const WStringView name = data.cFileName;
        if (name == TEXT(".") || name == TEXT(".."))
            continue;
        const bool directoryEntry = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A directory symbolic link, junction or mount point is not entered.
        if (directoryEntry && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        entries.Add(name, directoryEntry ? EntryKind::Directory : EntryKind::File);
    } while (::FindNextFileW(search.Get(), &data));
    // The loop ends when FindNextFileW fails. Only ERROR_NO_MORE_FILES means the end was reached;
    // any other error makes the whole listing a failure.
    if (::GetLastError() != ERROR_NO_MORE_FILES)
        return false;
    entries.SortByName();
    return true;
}

// Adds a backslash unless path already ends in either separator, so "C:" plus "x" and "C:\" plus
// "x" both give "C:\x".
void AppendPathName(WString& path, WStringView name)
{
    if (path.empty() || (path.back() != TEXT('\\') && path.back() != TEXT('/')))
        path += TEXT('\\');
    path.append(name);
}
