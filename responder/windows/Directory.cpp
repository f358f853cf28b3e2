#include <windows.h>

#include <algorithm>

#include "Directory.h"
#include "Handles.h"

bool ListDirectory(const WString& directory, std::vector<DirectoryEntry>& entries)
{
    entries.clear();
    WIN32_FIND_DATAW data = {};
    const CFindHandle search(::FindFirstFileW(JoinPath(directory, TEXT("*")).c_str(), &data));
    if (!search.IsValid())
        return ::GetLastError() == ERROR_FILE_NOT_FOUND; // a drive's root may hold nothing at all
    do {
        const WString name = data.cFileName;
        if (name == TEXT(".") || name == TEXT(".."))
            continue;
        const bool directoryEntry = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // A directory symbolic link, junction or mount point is not entered.
        if (directoryEntry && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        entries.push_back({name, directoryEntry ? EntryKind::Directory : EntryKind::File});
    } while (::FindNextFileW(search.Get(), &data));
    if (::GetLastError() != ERROR_NO_MORE_FILES)
        return false;
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& left, const DirectoryEntry& right) { return left.name < right.name; });
    return true;
}

WString JoinPath(const WString& directory, const WString& name)
{
    if (!directory.empty() && (directory.back() == TEXT('\\') || directory.back() == TEXT('/')))
        return directory + name;
    return directory + TEXT('\\') + name;
}
