// The share modes of open files: an open succeeds only when it and every open handle of the
// same file allow each other's access.
#pragma once

#include <windows.h>

#include <sys/types.h>

#include <mutex>

namespace winmodel::detail {

// Held from the sharing test until the new handle is in the table, so that two opens that
// exclude each other cannot both pass.
std::mutex& OpenLock();

// ERROR_SUCCESS when a new open of the file (device, inode) with this access and share mode
// is compatible with every open handle and mapping of it, else ERROR_SHARING_VIOLATION.
DWORD SharingError(dev_t device, ino_t inode, DWORD access, DWORD shareMode);

// ERROR_SUCCESS when the file may be renamed or deleted: every open handle that reads or
// writes it shares delete, as Windows asks; else ERROR_SHARING_VIOLATION.
DWORD DeleteSharingError(dev_t device, ino_t inode);

} // namespace winmodel::detail
