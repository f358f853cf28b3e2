// The one mapping of errno to Win32 codes.
#include <sys/stat.h>

#include <cerrno>

#include "HostPath.h"

namespace winmodel::detail {

// Trailing slashes go first: "a/b/" gives "a", "b" gives ".", "/x" and "/" give "/".
std::string ParentOf(const std::string& hostPath)
{
    std::string path = hostPath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

DWORD NotRegularError(mode_t mode)
{
    // A link is checked before a directory; a device or FIFO gives ERROR_CANT_ACCESS_FILE.
    if (S_ISLNK(mode))
        return ERROR_CANT_RESOLVE_FILENAME;
    return S_ISDIR(mode) ? ERROR_ACCESS_DENIED : ERROR_CANT_ACCESS_FILE;
}

DWORD ReadErrorFromErrno(int error)
{
    // ENOENT is then judged by the parent of an empty path, which ParentOf makes ".".
    return error == EIO ? ERROR_GEN_FAILURE : ErrorFromErrno(error, std::string());
}

DWORD ErrorFromErrno(int error, const std::string& hostPath)
{
    switch (error) {
    case ENOENT: {
        struct stat info;
        const std::string parent = ParentOf(hostPath);
        // A missing file in an existing directory is ERROR_FILE_NOT_FOUND; a missing or
        // non-directory parent is ERROR_PATH_NOT_FOUND.
        const bool parentIsDirectory = stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        return parentIsDirectory ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
    case ENOTEMPTY:
        return ERROR_ALREADY_EXISTS;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENOSPC:
        return ERROR_DISK_FULL;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    // Every errno not listed becomes ERROR_GEN_FAILURE.
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace winmodel::detail
