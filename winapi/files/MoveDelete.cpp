// Renaming without replacing, and deleting.
#include <windows.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "FileSharing.h"
#include "HostPath.h"
#include "JudgedFiles.h"
#include "ModelCore.h"
#include "MoveDelete.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;

namespace winmodel::detail {

int LinkThenUnlinkAt(int fromDirectory, const std::string& from, int toDirectory, const std::string& to)
{
    if (::linkat(fromDirectory, from.c_str(), toDirectory, to.c_str(), 0) != 0)
        return errno;
    if (::unlinkat(fromDirectory, from.c_str(), 0) != 0) {
        const int error = errno;
        ::unlinkat(toDirectory, to.c_str(), 0); // leave things as they were
        return error;
    }
    return 0;
}

int RenameNoReplaceAt(int fromDirectory, const std::string& from, int toDirectory, const std::string& to)
{
    if (::renameat2(fromDirectory, from.c_str(), toDirectory, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // EINVAL: the file system has no RENAME_NOREPLACE; ENOSYS: the kernel has no renameat2.
    if (error != EINVAL && error != ENOSYS)
        return error;
    struct stat info;
    if (::fstatat(fromDirectory, from.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
        return EPERM; // a directory cannot be linked, and a plain rename could replace
    return LinkThenUnlinkAt(fromDirectory, from, toDirectory, to);
}

int LinkThenUnlink(const std::string& from, const std::string& to)
{
    return LinkThenUnlinkAt(AT_FDCWD, from, AT_FDCWD, to);
}

int RenameNoReplace(const std::string& from, const std::string& to)
{
    return RenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

} // namespace winmodel::detail

namespace {

using winmodel::detail::FileIdentity;
using winmodel::detail::HostEntry;

std::optional<struct stat> StatOf(const HostEntry& entry)
{
    struct stat info;
    if (::fstatat(entry.At(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return info;
}

// Beneath the Windows directory only a regular file is renamed or deleted, and only the
// one last opened under this path when one was: a file put in its place since, or another
// name found by case, is not the file that was judged.
DWORD CheckJudged(const WCHAR* path, const HostEntry& entry)
{
    if (!entry.beneath)
        return ERROR_SUCCESS;
    const std::optional<struct stat> info = StatOf(entry);
    if (!info)
        return winmodel::detail::ErrorFromErrno(errno, entry.path);
    if (!S_ISREG(info->st_mode))
        return winmodel::detail::NotRegularError(info->st_mode);
    if (const DWORD shared = winmodel::detail::DeleteSharingError(info->st_dev, info->st_ino))
        return shared;
    const std::optional<FileIdentity> judged = winmodel::detail::LastOpened(path);
    if (judged && !(*judged == FileIdentity{info->st_dev, info->st_ino}))
        return ERROR_FILE_INVALID;
    return ERROR_SUCCESS;
}

// After a rename, the file under the new name must still be the one judged; when another
// was swapped in between the check and the rename, it goes back.
bool StillJudged(const WCHAR* path, const HostEntry& renamed)
{
    const std::optional<FileIdentity> judged = winmodel::detail::LastOpened(path);
    if (!renamed.beneath || !judged)
        return true;
    const std::optional<struct stat> info = StatOf(renamed);
    return info && *judged == FileIdentity{info->st_dev, info->st_ino};
}

// A name beside the file, unused, to hold it while the delete makes sure of it; within the
// host's limit beside a name of any legal length, where the name itself is then left out.
std::string HoldingName(const std::string& name)
{
    constexpr size_t kNameMax = 255;
    const std::string prefix = ".~" + std::to_string(::getpid()) + ".";
    return prefix.size() + name.size() <= kNameMax ? prefix + name : prefix + "held";
}

int Unlink(const WCHAR* path, const HostEntry& entry)
{
    if (!entry.beneath || !winmodel::detail::LastOpened(path))
        return ::unlinkat(entry.At(), entry.name.c_str(), 0) == 0 ? 0 : errno;
    // The file is first moved aside, then checked, so that the name removed cannot change
    // hands between the check and the unlink.
    HostEntry held;
    held.directory = winmodel::detail::HostFd(::fcntl(entry.At(), F_DUPFD_CLOEXEC, 0));
    held.name = HoldingName(entry.name);
    held.path = entry.path;
    held.beneath = true;
    if (const int failure = winmodel::detail::RenameNoReplaceAt(entry.At(), entry.name, held.At(), held.name))
        return failure;
    if (!StillJudged(path, held)) {
        winmodel::detail::RenameNoReplaceAt(held.At(), held.name, entry.At(), entry.name);
        return ESTALE;
    }
    return ::unlinkat(held.At(), held.name.c_str(), 0) == 0 ? 0 : errno;
}

} // namespace

extern "C" {

BOOL WINAPI MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags)
{
    CallRecorder call(CallId::MoveFileExW, existingFileName, newFileName, flags);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    // Modelled: flags 0, a rename on one volume that never replaces the target.
    if (flags != 0)
        return call.Fail(FALSE, ERROR_INVALID_PARAMETER);

    DWORD error = ERROR_SUCCESS;
    const std::optional<HostEntry> from = winmodel::detail::LocateEntry(existingFileName, false, error);
    if (!from)
        return call.Fail(FALSE, error);
    // A target that exists under another case resolves to that entry, so the rename
    // refuses it as Windows does; otherwise the new name keeps the case given.
    const std::optional<HostEntry> to = winmodel::detail::LocateEntry(newFileName, false, error);
    if (!to)
        return call.Fail(FALSE, error);
    error = CheckJudged(existingFileName, *from);
    if (error != ERROR_SUCCESS)
        return call.Fail(FALSE, error);

    const int failure = winmodel::detail::RenameNoReplaceAt(from->At(), from->name, to->At(), to->name);
    if (failure != 0) {
        // ENOENT is about the source when it is missing, else about the target's directory.
        const std::string& about = (failure == ENOENT && StatOf(*from)) ? to->path : from->path;
        return call.Fail(FALSE, winmodel::detail::ErrorFromErrno(failure, about));
    }
    if (!StillJudged(existingFileName, *to)) {
        winmodel::detail::RenameNoReplaceAt(to->At(), to->name, from->At(), from->name);
        return call.Fail(FALSE, ERROR_FILE_INVALID);
    }
    return call.Return(TRUE);
}

BOOL WINAPI DeleteFileW(LPCWSTR fileName)
{
    CallRecorder call(CallId::DeleteFileW, fileName);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    DWORD error = ERROR_SUCCESS;
    const std::optional<HostEntry> entry = winmodel::detail::LocateEntry(fileName, false, error);
    if (!entry)
        return call.Fail(FALSE, error);
    error = CheckJudged(fileName, *entry);
    if (error != ERROR_SUCCESS)
        return call.Fail(FALSE, error);
    // Windows refuses to delete a read-only file, which the listing reports from the mode.
    const std::optional<struct stat> info = StatOf(*entry);
    if (info && S_ISREG(info->st_mode) && winmodel::detail::IsReadOnlyMode(info->st_mode))
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    // unlink of a directory gives EISDIR, which maps to ERROR_ACCESS_DENIED as on Windows.
    const int failure = Unlink(fileName, *entry);
    if (failure == ESTALE)
        return call.Fail(FALSE, ERROR_FILE_INVALID);
    if (failure != 0)
        return call.Fail(FALSE, winmodel::detail::ErrorFromErrno(failure, entry->path));
    return call.Return(TRUE);
}
}
