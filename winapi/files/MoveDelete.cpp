// Renaming without replacing, and deleting.
#include <windows.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "HostPath.h"
#include "ModelCore.h"
#include "MoveDelete.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;

namespace winmodel::detail {

int LinkThenUnlink(const std::string& from, const std::string& to)
{
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str()); // leave things as they were
        return error;
    }
    return 0;
}

int RenameNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // EINVAL: the file system has no RENAME_NOREPLACE; ENOSYS: the kernel has no renameat2.
    if (error != EINVAL && error != ENOSYS)
        return error;
    struct stat info;
    if (::lstat(from.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return EPERM; // a directory cannot be linked, and a plain rename could replace
    return LinkThenUnlink(from, to);
}

} // namespace winmodel::detail

namespace {

bool Exists(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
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
    const std::optional<std::string> from = winmodel::detail::HostPath(existingFileName, error);
    if (!from)
        return call.Fail(FALSE, error);
    // A target that exists under another case resolves to that entry, so the rename
    // refuses it as Windows does; otherwise the new name keeps the case given.
    const std::optional<std::string> to = winmodel::detail::HostPath(newFileName, error);
    if (!to)
        return call.Fail(FALSE, error);

    const int failure = winmodel::detail::RenameNoReplace(*from, *to);
    if (failure != 0) {
        // ENOENT is about the source when it is missing, else about the target's directory.
        const std::string& about = (failure == ENOENT && Exists(*from)) ? *to : *from;
        return call.Fail(FALSE, winmodel::detail::ErrorFromErrno(failure, about));
    }
    return call.Return(TRUE);
}

BOOL WINAPI DeleteFileW(LPCWSTR fileName)
{
    CallRecorder call(CallId::DeleteFileW, fileName);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    DWORD error = ERROR_SUCCESS;
    const std::optional<std::string> path = winmodel::detail::HostPath(fileName, error);
    if (!path)
        return call.Fail(FALSE, error);
    // Windows refuses to delete a read-only file, which the listing reports from the mode.
    struct stat info;
    if (::lstat(path->c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        winmodel::detail::IsReadOnlyMode(info.st_mode))
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    // unlink of a directory gives EISDIR, which maps to ERROR_ACCESS_DENIED as on Windows.
    if (::unlink(path->c_str()) != 0)
        return call.Fail(FALSE, winmodel::detail::ErrorFromErrno(errno, *path));
    return call.Return(TRUE);
}
}
