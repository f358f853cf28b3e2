// Which file each path named when CreateFileW last opened it, so that a rename or delete of
// that path acts on the file that was read and judged, not on one put in its place since.
// The verdict opens a file so after its copyright test and before it maps it: what the version
// calls read alone is never acted on, and is not kept.
#pragma once

#include <windows.h>

#include <sys/types.h>

#include <optional>
#include <string>

namespace winmodel::detail {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode;
    }
};

// Keyed by the path as the caller gave it, before any look-up of case.
void RememberOpened(const WCHAR* path, FileIdentity identity);
std::optional<FileIdentity> LastOpened(const WCHAR* path);

} // namespace winmodel::detail
