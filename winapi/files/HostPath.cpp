#include "HostPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "JudgedFiles.h"

#include "HostName.h"
#include "NameCompare.h"

namespace winmodel::detail {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

struct Components {
    bool absolute = false;
    std::vector<std::string> names; // no empty or "." ones
};

std::vector<std::string> SplitBytes(const std::string& text)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(start, end - start);
        if (!name.empty() && name != ".")
            names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

// The path's components as host bytes, each converted alone so that a name's escaped
// backslash stays inside its name.
std::optional<Components> HostComponents(const WCHAR* path, DWORD& error)
{
    if (path == nullptr || path[0] == 0) {
        error = ERROR_PATH_NOT_FOUND;
        return std::nullopt;
    }
    const std::u16string text = path;
    Components components;
    components.absolute = text[0] == u'\\' || text[0] == u'/';
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(u"\\/", start);
        if (end == std::u16string::npos)
            end = text.size();
        const std::optional<std::string> name = ToUtf8Escaped(text.substr(start, end - start));
        if (!name) {
            error = ERROR_INVALID_NAME;
            return std::nullopt;
        }
        if (!name->empty() && *name != ".")
            components.names.push_back(*name);
        start = end + 1;
    }
    return components;
}

std::string JoinPath(bool absolute, const std::vector<std::string>& names, size_t count)
{
    std::string path = absolute ? "/" : "";
    for (size_t i = 0; i < count; ++i)
        path += (i == 0 ? "" : "/") + names[i];
    return path.empty() ? "." : path;
}

// The Windows directory as host components, when it is set.
std::optional<Components> WindowsRoot()
{
    const char* root = std::getenv("SystemRoot");
    if (root == nullptr || root[0] == 0)
        return std::nullopt;
    return Components{root[0] == '/', SplitBytes(root)};
}

// How many leading components of path are the Windows directory's; 0 when it is not there.
size_t RootLength(const Components& path)
{
    const std::optional<Components> root = WindowsRoot();
    if (!root || root->absolute != path.absolute || root->names.size() >= path.names.size())
        return 0;
    for (size_t i = 0; i < root->names.size(); ++i) {
        if (root->names[i] != path.names[i])
            return 0;
    }
    return root->names.empty() ? 0 : root->names.size();
}

bool ExistsAt(int directory, const std::string& name, struct stat* found = nullptr)
{
    struct stat info;
    return ::fstatat(directory, name.c_str(), found != nullptr ? found : &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The entries of directory other than name itself that equal it without regard to ASCII
// case, in byte order.
std::vector<std::string> CaseMatches(int directory, const std::string& name)
{
    std::vector<std::string> matches;
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return matches;
    DirPtr dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return matches;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string candidate = entry->d_name;
        if (candidate != name && EqualNoCaseAscii(candidate, name))
            matches.push_back(candidate);
    }
    std::sort(matches.begin(), matches.end());
    return matches;
}

// The entry of directory that the component names: see LocateEntry.
std::optional<std::string> Choose(int directory, const std::string& name, bool wholeCase, DWORD& error,
                                  struct stat* found = nullptr)
{
    const bool exact = ExistsAt(directory, name, found);
    if (exact && !wholeCase)
        return name;
    if (found != nullptr)
        found->st_mode = 0; // what was found is not known to be the one taken
    const std::vector<std::string> others = CaseMatches(directory, name);
    if (others.empty())
        return name;
    if (!exact && others.size() == 1)
        return others.front();
    error = ERROR_DUP_NAME;
    return std::nullopt;
}

// Opens the directory name of directory without following a link.
std::optional<HostFd> OpenBeneath(int directory, const std::string& name, DWORD& error,
                                  const std::string& path)
{
    struct stat info;
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        error = ERROR_CANT_RESOLVE_FILENAME;
        return std::nullopt;
    }
    HostFd fd(::openat(directory, name.c_str(), kDirectoryFlags | O_NOFOLLOW));
    if (fd.Get() < 0) {
        error = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, path);
        return std::nullopt;
    }
    return fd;
}

// Beneath the Windows directory: one component at a time, each from the directory before.
std::optional<HostEntry> LocateBeneath(const Components& path, size_t rootLength, bool wholeCase,
                                       DWORD& error)
{
    std::vector<std::string> names = path.names;
    const std::string rootPath = JoinPath(path.absolute, names, rootLength);
    HostFd directory(::open(rootPath.c_str(), kDirectoryFlags)); // the root as given, links and all
    if (directory.Get() < 0) {
        error = errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno, rootPath);
        return std::nullopt;
    }
    struct stat known {};
    for (size_t i = rootLength; i < names.size(); ++i) {
        if (names[i] == "..") {
            error = ERROR_INVALID_NAME;
            return std::nullopt;
        }
        const bool last = i + 1 == names.size();
        if (!last && !wholeCase) {
            // The exact name, in one call, when it is there: most look-ups end here.
            HostFd exact(::openat(directory.Get(), names[i].c_str(), kDirectoryFlags | O_NOFOLLOW));
            if (exact.Get() >= 0) {
                directory = std::move(exact);
                continue;
            }
        }
        const std::optional<std::string> chosen =
            Choose(directory.Get(), names[i], wholeCase, error, last ? &known : nullptr);
        if (!chosen)
            return std::nullopt;
        names[i] = *chosen;
        if (last)
            break;
        std::optional<HostFd> next =
            OpenBeneath(directory.Get(), names[i], error, JoinPath(path.absolute, names, i + 1));
        if (!next)
            return std::nullopt;
        directory = std::move(*next);
    }
    HostEntry entry;
    entry.directory = std::move(directory);
    entry.name = names.back();
    entry.path = JoinPath(path.absolute, names, names.size());
    entry.beneath = true;
    entry.known = known.st_mode != 0;
    entry.info = known;
    return entry;
}

// Elsewhere: the host resolves the path; only the case is looked up, once a component is
// missing as given.
std::optional<HostEntry> LocateElsewhere(const Components& path, bool wholeCase, DWORD& error)
{
    std::vector<std::string> names = path.names;
    struct stat info;
    const std::string given = JoinPath(path.absolute, names, names.size());
    // A path that exists as given resolves to itself: every component exists exactly.
    for (size_t i = 0; i < names.size() && (wholeCase || ::lstat(given.c_str(), &info) != 0); ++i) {
        if (names[i] == "..")
            continue;
        const std::string directoryPath = JoinPath(path.absolute, names, i);
        HostFd directory(::open(directoryPath.c_str(), kDirectoryFlags));
        if (directory.Get() < 0)
            break; // the rest is kept as given; the call itself says what is missing
        const std::optional<std::string> chosen = Choose(directory.Get(), names[i], wholeCase, error);
        if (!chosen)
            return std::nullopt;
        names[i] = *chosen;
    }
    HostEntry entry;
    entry.name = JoinPath(path.absolute, names, names.size());
    entry.path = entry.name;
    return entry;
}

int OpenRegular(const HostEntry& entry, int flags, DWORD& error, struct stat& info)
{
    const int followFlag = entry.beneath ? AT_SYMLINK_NOFOLLOW : 0;
    info = entry.info;
    if (!entry.known && ::fstatat(entry.At(), entry.name.c_str(), &info, followFlag) != 0) {
        error = ErrorFromErrno(errno, entry.path);
        return -1;
    }
    // Nothing else is opened at all: a device's open alone may act.
    if (!S_ISREG(info.st_mode)) {
        error = S_ISLNK(info.st_mode) ? ERROR_CANT_RESOLVE_FILENAME : ERROR_ACCESS_DENIED;
        return -1;
    }
    const int fd = ::openat(entry.At(), entry.name.c_str(), flags | (entry.beneath ? O_NOFOLLOW : 0));
    if (fd < 0) {
        error = ErrorFromErrno(errno, entry.path);
        return -1;
    }
    // Swapped for something else between the look and the open.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = ERROR_ACCESS_DENIED;
        return -1;
    }
    return fd;
}

} // namespace

HostFd::~HostFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

HostFd& HostFd::operator=(HostFd&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.Release();
    }
    return *this;
}

int HostFd::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

std::optional<HostEntry> LocateEntry(const WCHAR* path, bool wholeCase, DWORD& error)
{
    const std::optional<Components> components = HostComponents(path, error);
    if (!components)
        return std::nullopt;
    if (components->names.empty()) {
        HostEntry entry;
        entry.name = components->absolute ? "/" : ".";
        entry.path = entry.name;
        return entry;
    }
    if (const size_t rootLength = RootLength(*components))
        return LocateBeneath(*components, rootLength, wholeCase, error);
    // Outside it, case is strict only where the tool walks.
    return LocateElsewhere(*components, false, error);
}

int OpenForReading(const WCHAR* path, std::string& hostPath, DWORD& error)
{
    return OpenExisting(path, O_RDONLY, hostPath, error);
}

int OpenExisting(const WCHAR* path, int accessFlags, std::string& hostPath, DWORD& error)
{
    const std::optional<HostEntry> entry = LocateEntry(path, false, error);
    if (!entry)
        return -1;
    hostPath = entry->path;
    struct stat info;
    const int fd = OpenRegular(*entry, accessFlags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, error, info);
    if (fd >= 0)
        RememberOpened(path, {info.st_dev, info.st_ino});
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
