// Windows paths on the host's file system, and the one mapping of errno to Win32 codes.
#pragma once

#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace winmodel::detail {

// A host descriptor, closed when it goes.
class HostFd {
public:
    explicit HostFd(int fd = -1) : m_fd(fd) {}
    ~HostFd();
    HostFd(HostFd&& other) noexcept : m_fd(other.Release()) {}
    HostFd& operator=(HostFd&& other) noexcept;
    HostFd(const HostFd&) = delete;
    HostFd& operator=(const HostFd&) = delete;
    int Get() const { return m_fd; }
    int Release();

private:
    int m_fd;
};

// How the layer holds a directory it looks in: named only, never read through.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// A path's components as host bytes: no empty or "." ones.
struct PathComponents {
    bool absolute = false;
    std::vector<std::string> names;
};

// The first count components as one host path ("." for none of a relative path).
std::string JoinPath(bool absolute, const std::vector<std::string>& names, size_t count);

// Where a Windows path lands on the host. Beneath the Windows directory (%SystemRoot%), the
// directory that holds the last component is open and name is that component: nothing
// after the Windows directory itself is a link followed or "..". Elsewhere, directory is
// closed and name is the whole host path.
struct HostEntry {
    HostFd directory;
    std::string name;
    std::string path; // the whole host path, for errors
    bool beneath = false;
    bool known = false; // info holds what the look-up saw of name, not following a link
    struct stat info {};
    int At() const { return directory.Get() < 0 ? AT_FDCWD : directory.Get(); }
};

// "\" and "/" separate components (a name's own backslashes come escaped, FromHostName).
// A component that exists with the exact case given is taken; else the one entry of its
// directory that matches it without regard to ASCII case; several such entries are an
// ambiguity (ERROR_DUP_NAME), never a guess. With wholeCase, every component must be the
// only entry of its case in its directory, exact or not: a listing then sees all there is.
// A component that matches nothing is kept as given, so a new name keeps its case. No
// result, with the Win32 error in error, for a null or empty path, one that names no host
// bytes, a link or ".." beneath the Windows directory (ERROR_CANT_RESOLVE_FILENAME,
// ERROR_INVALID_NAME), or a directory on the way that cannot be opened.
std::optional<HostEntry> LocateEntry(const WCHAR* path, bool wholeCase, DWORD& error);

// Opens the regular file that entry names with the host's flags (no link followed beneath
// the Windows directory); anything else is never opened: -1 with NotRegularError.
int OpenRegular(const HostEntry& entry, int flags, DWORD& error, struct stat& info);

// Opens the file at a Windows path for reading, non-blocking, as LocateEntry resolves it.
// Only a regular file opens (NotRegularError for anything else, which is never opened).
// Gives the descriptor and what fstat says of the file, or -1 with the Win32 error in error.
// Allocates nothing for a path beneath the Windows directory that is there as given.
int OpenForReading(const WCHAR* path, DWORD& error, struct stat& info);
// The same with the host's access flags (O_RDONLY, O_WRONLY or O_RDWR), and the host path.
int OpenExisting(const WCHAR* path, int accessFlags, std::string& hostPath, DWORD& error, struct stat& info);

// The host's read-only attribute: the owner may not write. Root may, but Windows would
// refuse, so the layer decides from the mode alone.
inline bool IsReadOnlyMode(mode_t mode)
{
    return (mode & S_IWUSR) == 0;
}

// The Win32 code of an errno from a call on hostPath. ENOENT gives ERROR_FILE_NOT_FOUND
// when the directory that should hold the entry exists, else ERROR_PATH_NOT_FOUND.
DWORD ErrorFromErrno(int error, const std::string& hostPath);

// The Win32 code for an entry of this mode that is not a regular file: a link is not
// followed, a directory is refused as Windows refuses it, anything else is not a file to open.
DWORD NotRegularError(mode_t mode);

// The Win32 code of a failed read's errno (an I/O error is the device's failure).
DWORD ReadErrorFromErrno(int error);

// The directory part of a host path ("." for a bare name).
std::string ParentOf(const std::string& hostPath);

} // namespace winmodel::detail
