// Opening an existing file, and its size.
#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "FileSharing.h"
#include "HostFile.h"
#include "HostPath.h"
#include "JudgedFiles.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;
using winmodel::detail::FileObject;

namespace {

// Rights beyond these, such as GENERIC_EXECUTE, are refused with ERROR_INVALID_PARAMETER.
constexpr DWORD kModelledAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareModes = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opening an existing file takes no attributes, and the layer honours no flag: refused
// rather than ignored, so that a caller never relies on one that is not there.
bool IsModelledFlags(DWORD flagsAndAttributes)
{
    return flagsAndAttributes == 0 || flagsAndAttributes == FILE_ATTRIBUTE_NORMAL;
}

int HostAccessFlags(DWORD desiredAccess)
{
    // An access of 0 passes the check in CreateFileW and opens the file read-only here.
    const bool read = (desiredAccess & GENERIC_READ) != 0;
    const bool write = (desiredAccess & GENERIC_WRITE) != 0;
    if (read && write)
        return O_RDWR;
    return write ? O_WRONLY : O_RDONLY;
}

} // namespace

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile)
{
    CallRecorder call(CallId::CreateFileW, fileName, desiredAccess, shareMode, securityAttributes,
                      creationDisposition, flagsAndAttributes, templateFile);
    // A failure injected by the recorder ends the call before any argument is checked.
    if (call.Injected())
        return call.Fail(INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED);
    // Modelled: opening a file that exists, to read or write it, with any share mode.
    if ((desiredAccess & ~kModelledAccess) != 0 || (shareMode & ~kShareModes) != 0 ||
        creationDisposition != OPEN_EXISTING || !IsModelledFlags(flagsAndAttributes))
        return call.Fail(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);

    // OpenExisting sets error on failure; on success it fills path with the host path and info
    // with the file's stat.
    DWORD error = ERROR_SUCCESS;
    std::string path;
    struct stat info;
    const int fd =
        winmodel::detail::OpenExisting(fileName, HostAccessFlags(desiredAccess), path, error, info);
    if (fd < 0)
        return call.Fail(INVALID_HANDLE_VALUE, error);
    // Recorded before the directory and read-only refusals below, so those opens are remembered
    // too.
    winmodel::detail::RememberOpened(fileName, {info.st_dev, info.st_ino});
    // Wrapped before the refusals below, so the descriptor has an owner on every path from here.
    auto descriptor = std::make_shared<winmodel::detail::Descriptor>(fd);

    // Windows opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, which is not modelled,
    // and refuses to write a file that has the read-only attribute.
    if (S_ISDIR(info.st_mode) ||
        ((desiredAccess & GENERIC_WRITE) != 0 && winmodel::detail::IsReadOnlyMode(info.st_mode)))
        return call.Fail(INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED);
    descriptor->device = info.st_dev;
    descriptor->inode = info.st_ino;
    descriptor->access = desiredAccess;
    descriptor->shareMode = shareMode;

    // The lock spans the sharing check through the new handle, so no other open that takes it can
    // come between them.
    const std::lock_guard<std::mutex> hold(winmodel::detail::OpenLock());
    error = winmodel::detail::SharingError(info.st_dev, info.st_ino, desiredAccess, shareMode);
    if (error != ERROR_SUCCESS)
        return call.Fail(INVALID_HANDLE_VALUE, error);
    auto object = std::make_unique<FileObject>();
    object->descriptor = std::move(descriptor);
    object->hostPath = path;
    object->access = desiredAccess;
    return call.Return(winmodel::detail::NewHandle(std::move(object)));
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh)
{
    CallRecorder call(CallId::GetFileSize, file, fileSizeHigh);
    if (call.Injected())
        return call.Fail(static_cast<DWORD>(INVALID_FILE_SIZE), ERROR_INVALID_HANDLE);
    // Null for an unknown handle and for one that is not a file object.
    FileObject* object = winmodel::detail::Lookup<FileObject>(file);
    if (object == nullptr)
        return call.Fail(static_cast<DWORD>(INVALID_FILE_SIZE), ERROR_INVALID_HANDLE);
    struct stat info;
    if (::fstat(object->descriptor->Get(), &info) != 0)
        return call.Fail(static_cast<DWORD>(INVALID_FILE_SIZE),
                         winmodel::detail::ErrorFromErrno(errno, object->hostPath));

    // A size of 5 GiB, 0x140000000, gives 1 in fileSizeHigh and returns 0x40000000; without
    // fileSizeHigh the high bits are lost.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (fileSizeHigh != nullptr)
        *fileSizeHigh = static_cast<DWORD>(size >> 32);
    // A low part of 0xFFFFFFFF is a size, not a failure, when the last error says so.
    ::SetLastError(ERROR_SUCCESS);
    return call.Return(static_cast<DWORD>(size));
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
                     LPOVERLAPPED overlapped)
{
    CallRecorder call(CallId::ReadFile, file, buffer, numberOfBytesToRead, numberOfBytesRead, overlapped);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_GEN_FAILURE);
    FileObject* object = winmodel::detail::Lookup<FileObject>(file);
    if (object == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    // Overlapped reads are not modelled, numberOfBytesRead is required, and a null buffer is
    // allowed only for a read of zero bytes.
    if (overlapped != nullptr || (buffer == nullptr && numberOfBytesToRead != 0) ||
        numberOfBytesRead == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
    // The access comes from this handle's open, so a handle opened only with GENERIC_WRITE can't
    // read.
    if ((object->access & GENERIC_READ) == 0)
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    *numberOfBytesRead = 0;
    int failure = 0;
    // Each handle reads at its own position, so handles to one file keep separate offsets; a
    // nonzero failure carries the errno, which is mapped to a Windows error.
    const auto done = static_cast<DWORD>(
        object->descriptor->ReadAt(buffer, numberOfBytesToRead, object->position, &failure));
    if (failure != 0)
        return call.Fail(FALSE, winmodel::detail::ReadErrorFromErrno(failure));
    // The position moves only by what was read; a short count, 0 included, is still success.
    object->position += done;
    *numberOfBytesRead = done;
    return call.Return(TRUE);
}
}
