#include "winmodel_beneath.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "HostPath.h"
#include "MoveDelete.h"

namespace winmodel {
namespace {

using detail::HostEntry;
using detail::HostFd;

constexpr size_t kNameMax = 255;
constexpr int kNewNameTries = 100;

// Whole case: a name with a case twin anywhere on the way is refused, never guessed.
std::optional<HostEntry> EntryBeneath(const WCHAR* path, DWORD& error)
{
    std::optional<HostEntry> entry = detail::LocateEntry(path, true, error);
    if (entry && !entry->beneath) {
        error = ERROR_ACCESS_DENIED;
        return std::nullopt;
    }
    return entry;
}

// A free name beside name, short enough beside any legal one.
std::string NewName(const std::string& name)
{
    static std::atomic<unsigned> count{0};
    const std::string prefix = ".~new" + std::to_string(::getpid()) + "." + std::to_string(count++) + ".";
    return prefix.size() + name.size() <= kNameMax ? prefix + name : prefix + "tmp";
}

// The new file beside entry's name, under the first free one of the next names: a leftover
// of a killed run with the same pid (pids start over each boot) is passed by, never touched.
HostFd CreateNew(const HostEntry& entry, std::string& fresh)
{
    for (int tries = 0; tries < kNewNameTries; ++tries) {
        fresh = NewName(entry.name);
        const int fd =
            ::openat(entry.At(), fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return HostFd(fd);
    }
    return HostFd();
}

bool FlushDirectory(const HostEntry& entry)
{
    const HostFd directory(::openat(entry.At(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return directory.Get() >= 0 && ::fsync(directory.Get()) == 0;
}

// What stands at the name now: nothing, or a regular file (whose mode the new one takes).
DWORD CheckTarget(const HostEntry& entry, bool replace, mode_t& mode)
{
    struct stat info;
    if (::fstatat(entry.At(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? ERROR_SUCCESS : detail::ErrorFromErrno(errno, entry.path);
    if (!S_ISREG(info.st_mode))
        return detail::NotRegularError(info.st_mode);
    if (!replace)
        return ERROR_FILE_EXISTS;
    mode = info.st_mode & 07777;
    return ERROR_SUCCESS;
}

} // namespace

int OpenBeneathForReading(const WCHAR* path, DWORD& error)
{
    const std::optional<HostEntry> entry = EntryBeneath(path, error);
    if (!entry)
        return -1;
    struct stat info;
    return detail::OpenRegular(*entry, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, error, info);
}

DWORD WriteBeneath(const WCHAR* path, bool replace, const std::function<bool(int fd)>& fill)
{
    DWORD error = ERROR_SUCCESS;
    const std::optional<HostEntry> entry = EntryBeneath(path, error);
    if (!entry)
        return error;
    mode_t mode = 0644;
    if ((error = CheckTarget(*entry, replace, mode)) != ERROR_SUCCESS)
        return error;
    std::string fresh;
    HostFd fd = CreateNew(*entry, fresh);
    if (fd.Get() < 0)
        return detail::ErrorFromErrno(errno, entry->path);
    const auto discard = [&](DWORD failure) {
        ::unlinkat(entry->At(), fresh.c_str(), 0);
        return failure;
    };
    errno = 0;
    if (!fill(fd.Get()))
        return discard(errno != 0 ? detail::ErrorFromErrno(errno, entry->path) : ERROR_WRITE_FAULT);
    if (::fchmod(fd.Get(), mode) != 0 || ::fsync(fd.Get()) != 0)
        return discard(detail::ErrorFromErrno(errno, entry->path));
    // Checked again just before: what took the name meanwhile is never replaced unless a regular file.
    if ((error = CheckTarget(*entry, replace, mode)) != ERROR_SUCCESS)
        return discard(error);
    const int failure =
        replace ? (::renameat(entry->At(), fresh.c_str(), entry->At(), entry->name.c_str()) == 0 ? 0 : errno)
                : detail::RenameNoReplaceAt(entry->At(), fresh, entry->At(), entry->name);
    if (failure != 0)
        return discard(detail::ErrorFromErrno(failure, entry->path));
    return FlushDirectory(*entry) ? ERROR_SUCCESS : detail::ErrorFromErrno(errno, entry->path);
}

} // namespace winmodel
