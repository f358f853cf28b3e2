// The drivers directories and their listing: walked once, by the sweep that acts and by the
// survey that records.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "WString.h"

// The directories swept, as environment templates; the list ends with a null entry.
inline constexpr const WCHAR* kDirectoryTemplates[] = {TEXT("%SystemRoot%\\System32\\Drivers"), nullptr};

// Expands one template as the sweep does; false when it can't be expanded or does not fit.
bool ExpandDirectoryTemplate(const WCHAR* pattern, WString& directory);

// Expands each template in list order and visits the directory of each that expands. An
// owner may sweep another null-ended list; the dialog's is kDirectoryTemplates.
void ForEachDriversDirectory(const std::function<void(const WString& directory)>& visit,
                             const WCHAR* const* templates = kDirectoryTemplates);

// The expanded directories, in list order.
std::vector<WString> DriversDirectories(const WCHAR* const* templates = kDirectoryTemplates);

struct DriverFile {
    WString strPath; // the directory, a backslash, the name as listed
    ULONGLONG ullSize;
};

// Visits each entry of the directory (no trailing backslash) that is not a directory, in
// listing order, while the search is open: one level deep. False when it can't be listed.
bool WalkDriverFiles(const WString& directory, const std::function<void(const DriverFile& file)>& visit);

// The files of the directory as WalkDriverFiles visits them, appended to files.
bool ListDriverFiles(const WString& directory, std::vector<DriverFile>& files);
