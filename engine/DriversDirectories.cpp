/*
 * Expands the drivers directory templates and lists the files that sit directly inside each
 * directory. ForEachDriversDirectory expands each template of a null-ended list and hands every
 * directory that fits to a callback, and DriversDirectories collects those directories.
 * WalkDriverFiles visits each non-directory entry of one directory as a DriverFile holding its
 * full path and 64-bit size, and ListDriverFiles appends those entries to a vector.
 */
#include "DriversDirectories.h"

#include "Handles.h"
#include "NameCompare.h"

namespace {

constexpr DWORD kExpansionBufferLength = 1024;

DriverFile FileOf(const WString& directory, const WIN32_FIND_DATAW& record)
{
    const WString name(record.cFileName, BoundedLength(record.cFileName, MAX_PATH));
    // Joins the two 32-bit halves: high 1 and low 0x10 give 0x100000010.
    const ULONGLONG size = (static_cast<ULONGLONG>(record.nFileSizeHigh) << 32) | record.nFileSizeLow;
    return {directory + TEXT("\\") + name, size};
}

} // namespace

bool ExpandDirectoryTemplate(const WCHAR* pattern, WString& directory)
{
    WCHAR buffer[kExpansionBufferLength];
    // The last unit is zeroed and kept outside the length passed, so the buffer always ends in a
    // terminator.
    buffer[kExpansionBufferLength - 1] = 0;
    const DWORD needed = ::ExpandEnvironmentStringsW(pattern, buffer, kExpansionBufferLength - 1);
    // An expansion that did not fit would name some other, truncated directory.
    if (needed == 0 || needed > kExpansionBufferLength - 1)
        return false;
    directory = buffer;
    return true;
}

void ForEachDriversDirectory(const std::function<void(const WString& directory)>& visit,
                             const WCHAR* const* templates)
{
    // The list must end with a null entry; a template that fails to expand is skipped silently.
    for (const WCHAR* const* pattern = templates; *pattern != nullptr; ++pattern) {
        WString directory;
        if (ExpandDirectoryTemplate(*pattern, directory))
            visit(directory);
    }
}

std::vector<WString> DriversDirectories(const WCHAR* const* templates)
{
    std::vector<WString> directories;
    ForEachDriversDirectory([&](const WString& directory) { directories.push_back(directory); }, templates);
    return directories;
}

bool WalkDriverFiles(const WString& directory, const std::function<void(const DriverFile& file)>& visit)
{
    const WString pattern = directory + TEXT("\\*");
    WIN32_FIND_DATAW record;
    CFindHandle search(::FindFirstFileW(pattern.c_str(), &record));
    if (!search.IsValid())
        return false;
    do {
        // "." and ".." and every subdirectory: the walk is one level deep.
        if (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        visit(FileOf(directory, record));
    } while (::FindNextFileW(search.Get(), &record));
    return true;
}

bool ListDriverFiles(const WString& directory, std::vector<DriverFile>& files)
{
    return WalkDriverFiles(directory, [&](const DriverFile& file) { files.push_back(file); });
}
