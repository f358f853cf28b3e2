#include "BeneathRoot.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "CaseLookup.h"

namespace winmodel::detail {
namespace {

DWORD DirectoryError(int error, const std::string& path)
{
    return error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error, path);
}

// The Windows directory, opened once for each thread: the descriptor that whole-path look-ups
// start from, so that they stay beneath the directory that was there when the thread first
// looked. Should that directory go, look-ups from it fail and the walk, from its path, answers.
class CachedRoot {
public:
    int Open(const std::string& path)
    {
        if (m_fd.Get() < 0 || path != m_path) {
            m_fd = HostFd(::open(path.c_str(), kDirectoryFlags));
            m_path = path;
            struct statvfs volume;
            m_noDevices =
                m_fd.Get() >= 0 && ::fstatvfs(m_fd.Get(), &volume) == 0 && (volume.f_flag & ST_NODEV);
        }
        return m_fd.Get();
    }

    // Whether the mount the directory lies on opens no device, whatever its nodes say.
    bool NoDevices() const { return m_noDevices; }

private:
    HostFd m_fd;
    std::string m_path;
    bool m_noDevices = false;
};

CachedRoot& ThreadRoot()
{
    thread_local CachedRoot root;
    return root;
}

std::atomic<bool> g_openat2Missing{false}; // a kernel before 5.6
std::atomic<bool> g_procMissing{false};    // no /proc to reopen a path descriptor through

// Resolves relative from the root in one call with these flags; errno says why not.
HostFd OpenFromRoot(int rootFd, const char* relative, int flags, std::uint64_t resolve)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | resolve;
    HostFd fd(static_cast<int>(
        ::syscall(SYS_openat2, rootFd, relative[0] == 0 ? "." : relative, &how, sizeof how)));
    if (fd.Get() < 0 && errno == ENOSYS)
        g_openat2Missing = true;
    return fd;
}

// Opens relative (plain components: no empty ones, "." or "..") from the Windows directory in
// one call, when each component is there exactly and none is a link. No result otherwise: the
// walk then finds out why.
std::optional<HostFd> ResolveAtOnce(const std::string& rootPath, const char* relative, int flags)
{
    if (g_openat2Missing.load(std::memory_order_relaxed))
        return std::nullopt;
    const int rootFd = ThreadRoot().Open(rootPath);
    if (rootFd < 0)
        return std::nullopt;
    HostFd fd = OpenFromRoot(rootFd, relative, flags, 0);
    if (fd.Get() < 0)
        return std::nullopt;
    return fd;
}

enum class Direct { Opened, OtherMount, NotSo };

// On a mount that opens no device, the file is opened for reading at once, kept on that
// mount: a nested one may open devices. A FIFO opens without blocking and is let go.
Direct OpenDirectly(int rootFd, const char* relative, int flags, struct stat& info, int& fd)
{
    HostFd opened = OpenFromRoot(rootFd, relative, flags | O_NONBLOCK | O_NOCTTY, RESOLVE_NO_XDEV);
    if (opened.Get() < 0)
        return errno == EXDEV ? Direct::OtherMount : Direct::NotSo;
    if (::fstat(opened.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Direct::NotSo;
    fd = opened.Release();
    return Direct::Opened;
}

// The components of path after the Windows directory up to count, as one relative path; none
// when one of them is "..".
std::optional<std::string> RelativeBeneath(const PathComponents& path, size_t rootLength, size_t count)
{
    std::string relative;
    for (size_t i = rootLength; i < count; ++i) {
        if (path.names[i] == "..")
            return std::nullopt;
        relative += (relative.empty() ? "" : "/") + path.names[i];
    }
    return relative;
}

// The process's descriptors in /proc as the calling thread sees them, kept by each thread, so
// that threads do not crowd one directory. The child of a fork has only the thread that forked,
// whose directory is its parent's: dropped there, as it forks.
HostFd& KeptDescriptors()
{
    thread_local HostFd kept;
    return kept;
}

int OwnDescriptors()
{
    static const bool watched = ::pthread_atfork(nullptr, nullptr, [] { KeptDescriptors() = HostFd(); }) == 0;
    static_cast<void>(watched);
    HostFd& kept = KeptDescriptors();
    if (kept.Get() < 0)
        kept = HostFd(::open("/proc/thread-self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return kept.Get();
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
        error = DirectoryError(errno, path);
        return std::nullopt;
    }
    return fd;
}

// One component at a time, each from the directory before; the directory that holds the
// last one, with that component's name chosen in names.
std::optional<HostFd> WalkToParent(const PathComponents& path, size_t rootLength, bool wholeCase,
                                   std::vector<std::string>& names, DWORD& error)
{
    const std::string rootPath = JoinPath(path.absolute, names, rootLength);
    HostFd directory(::open(rootPath.c_str(), kDirectoryFlags)); // the root as given, links and all
    if (directory.Get() < 0) {
        error = DirectoryError(errno, rootPath);
        return std::nullopt;
    }
    for (size_t i = rootLength; i + 1 < names.size(); ++i) {
        if (names[i] == "..") {
            error = ERROR_INVALID_NAME;
            return std::nullopt;
        }
        if (!wholeCase) {
            // The exact name, in one call, when it is there.
            HostFd exact(::openat(directory.Get(), names[i].c_str(), kDirectoryFlags | O_NOFOLLOW));
            if (exact.Get() >= 0) {
                directory = std::move(exact);
                continue;
            }
        }
        const std::optional<std::string> chosen = Choose(directory.Get(), names[i], wholeCase, error);
        if (!chosen)
            return std::nullopt;
        names[i] = *chosen;
        std::optional<HostFd> next =
            OpenBeneath(directory.Get(), names[i], error, JoinPath(path.absolute, names, i + 1));
        if (!next)
            return std::nullopt;
        directory = std::move(*next);
    }
    if (names.back() == "..") {
        error = ERROR_INVALID_NAME;
        return std::nullopt;
    }
    return directory;
}

} // namespace

std::optional<HostEntry> LocateBeneath(const PathComponents& path, size_t rootLength, bool wholeCase,
                                       DWORD& error)
{
    std::vector<std::string> names = path.names;
    std::optional<HostFd> directory;
    if (!wholeCase) {
        if (const std::optional<std::string> parent =
                RelativeBeneath(path, rootLength, path.names.size() - 1))
            directory = ResolveAtOnce(JoinPath(path.absolute, path.names, rootLength), parent->c_str(),
                                      kDirectoryFlags);
    }
    if (!directory)
        directory = WalkToParent(path, rootLength, wholeCase, names, error);
    if (!directory)
        return std::nullopt;
    struct stat known {};
    const std::optional<std::string> chosen =
        Choose(directory->Get(), names.back(), wholeCase, error, &known);
    if (!chosen)
        return std::nullopt;
    names.back() = *chosen;
    HostEntry entry;
    entry.directory = std::move(*directory);
    entry.name = names.back();
    entry.path = JoinPath(path.absolute, names, names.size());
    entry.beneath = true;
    entry.known = known.st_mode != 0;
    entry.info = known;
    return entry;
}

int OpenRegularAtOnce(const std::string& rootPath, const char* relative, int flags, struct stat& info)
{
    if (g_openat2Missing.load(std::memory_order_relaxed))
        return -1;
    CachedRoot& root = ThreadRoot();
    const int rootFd = root.Open(rootPath);
    if (rootFd >= 0 && root.NoDevices() && (flags & O_ACCMODE) == O_RDONLY) {
        int fd = -1;
        const Direct direct = OpenDirectly(rootFd, relative, flags, info, fd);
        if (direct == Direct::Opened)
            return fd;
        if (direct == Direct::NotSo)
            return -1;
    }
    if (g_procMissing.load(std::memory_order_relaxed))
        return -1;
    // A descriptor that only names the file: opening a device itself may act.
    if (rootFd < 0)
        return -1;
    const HostFd named = OpenFromRoot(rootFd, relative, O_PATH, 0);
    if (named.Get() < 0 || ::fstat(named.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    // Opened again through the name of that descriptor: the same file, whatever is at its path now.
    const int descriptors = OwnDescriptors();
    if (descriptors < 0) {
        g_procMissing = true;
        return -1;
    }
    const int fd = ::openat(descriptors, std::to_string(named.Get()).c_str(), flags | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        g_procMissing = true;
    return fd;
}

} // namespace winmodel::detail
