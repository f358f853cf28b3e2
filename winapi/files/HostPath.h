// Windows paths on the host's file system, and the one mapping of errno to Win32 codes.
#pragma once

#include <windows.h>

#include <sys/stat.h>

#include <optional>
#include <string>

namespace winmodel::detail {

// The host path of a Windows path: "\" and "/" separate components, and each component
// that does not exist with the exact case given takes the existing name of the same
// directory that matches it without regard to ASCII case (the lowest in byte order when
// several do). A component that matches nothing is kept as given, so a new name keeps its
// case, and a new name that exists under another case names that entry, as on Windows.
// Bytes that are not UTF-8 come and go escaped (FromUtf8Escaped, ToUtf8Escaped). No
// result, with the Win32 error in error, for a null or empty path or one that names no
// host bytes.
std::optional<std::string> HostPath(const WCHAR* path, DWORD& error);

// Opens the file at a Windows path for reading, non-blocking (a FIFO cannot hang the
// open), as HostPath resolves it. Gives the descriptor and the host path, or -1 with the
// Win32 error in error.
int OpenForReading(const WCHAR* path, std::string& hostPath, DWORD& error);
// The same with the host's access flags (O_RDONLY, O_WRONLY or O_RDWR).
int OpenExisting(const WCHAR* path, int accessFlags, std::string& hostPath, DWORD& error);

// The host's read-only attribute: the owner may not write. Root may, but Windows would
// refuse, so the layer decides from the mode alone.
inline bool IsReadOnlyMode(mode_t mode)
{
    return (mode & S_IWUSR) == 0;
}

// The Win32 code of an errno from a call on hostPath. ENOENT gives ERROR_FILE_NOT_FOUND
// when the directory that should hold the entry exists, else ERROR_PATH_NOT_FOUND.
DWORD ErrorFromErrno(int error, const std::string& hostPath);

// The directory part of a host path ("." for a bare name).
std::string ParentOf(const std::string& hostPath);

} // namespace winmodel::detail
