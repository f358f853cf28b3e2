#include "HostPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "HostName.h"
#include "NameCompare.h"

namespace winmodel::detail {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The entry of directory that equals name without regard to ASCII case; the lowest in byte
// order when several do, so that the choice does not depend on the order of readdir.
std::optional<std::string> FindNoCase(const std::string& directory, const std::string& name)
{
    DirPtr dir(opendir(directory.c_str()));
    if (!dir)
        return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string candidate = entry->d_name;
        if (EqualNoCaseAscii(candidate, name) && (!best || candidate < *best))
            best = candidate;
    }
    return best;
}

// The path's bytes with "/" between its components, before any look-up.
std::optional<std::string> HostText(const WCHAR* path, DWORD& error)
{
    if (path == nullptr || path[0] == 0) {
        error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    std::optional<std::string> text = ToUtf8Escaped(path);
    if (!text) {
        error = ERROR_INVALID_NAME;
        return std::nullopt;
    }
    for (char& unit : *text) {
        if (unit == '\\')
            unit = '/';
    }
    return text;
}

// Walks the components; once one is missing, the rest are kept as given.
std::string Resolve(const std::string& text)
{
    std::string resolved = text.front() == '/' ? "/" : "";
    bool lookUp = true;
    size_t start = resolved.size();
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string name = text.substr(start, end - start);
        const std::string directory = resolved.empty() ? "." : resolved;
        std::string chosen = name;
        if (lookUp && !name.empty() && name != "." && name != ".." && !Exists(resolved + name)) {
            if (std::optional<std::string> match = FindNoCase(directory, name))
                chosen = *match;
            else
                lookUp = false;
        }
        resolved += chosen;
        if (end < text.size())
            resolved += '/';
        start = end + 1;
    }
    return resolved;
}

} // namespace

std::optional<std::string> HostPath(const WCHAR* path, DWORD& error)
{
    std::optional<std::string> text = HostText(path, error);
    // A path that exists as given resolves to itself: every component exists exactly.
    if (!text || Exists(*text))
        return text;
    return Resolve(*text);
}

int OpenForReading(const WCHAR* path, std::string& hostPath, DWORD& error)
{
    return OpenExisting(path, O_RDONLY, hostPath, error);
}

int OpenExisting(const WCHAR* path, int accessFlags, std::string& hostPath, DWORD& error)
{
    const int kFlags = accessFlags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const std::optional<std::string> text = HostText(path, error);
    if (!text)
        return -1;
    // The open itself tells whether the path exists as given, which spares a look-up.
    hostPath = *text;
    int fd = ::open(hostPath.c_str(), kFlags);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        hostPath = Resolve(*text);
        fd = ::open(hostPath.c_str(), kFlags);
    }
    if (fd < 0)
        error = ErrorFromErrno(errno, hostPath);
    return fd;
}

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

DWORD ErrorFromErrno(int error, const std::string& hostPath)
{
    switch (error) {
    case ENOENT: {
        struct stat info;
        const std::string parent = ParentOf(hostPath);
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
    default:
        return ERROR_GEN_FAILURE;
    }
}

} // namespace winmodel::detail
