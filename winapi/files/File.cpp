// Opening an existing file for reading, and its size.
#include <windows.h>

#include <sys/stat.h>

#include <cerrno>

#include "HostFile.h"
#include "HostPath.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;
using winmodel::detail::FileObject;

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile)
{
    CallRecorder call(CallId::CreateFileW, fileName, desiredAccess, shareMode, securityAttributes,
                      creationDisposition, flagsAndAttributes, templateFile);
    if (call.Injected())
        return call.Fail(INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED);
    // Only what the engine asks for is modelled: reading a file that exists. The host
    // enforces no sharing, so the share mode is recorded and not applied.
    if ((desiredAccess & ~static_cast<DWORD>(GENERIC_READ)) != 0 || creationDisposition != OPEN_EXISTING)
        return call.Fail(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);

    DWORD error = ERROR_SUCCESS;
    std::string path;
    const int fd = winmodel::detail::OpenForReading(fileName, path, error);
    if (fd < 0)
        return call.Fail(INVALID_HANDLE_VALUE, error);
    auto descriptor = std::make_shared<winmodel::detail::Descriptor>(fd);

    struct stat info;
    if (::fstat(fd, &info) != 0)
        return call.Fail(INVALID_HANDLE_VALUE, winmodel::detail::ErrorFromErrno(errno, path));
    // Windows opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, which the engine never gives.
    if (S_ISDIR(info.st_mode))
        return call.Fail(INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED);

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
    FileObject* object = winmodel::detail::Lookup<FileObject>(file);
    if (object == nullptr)
        return call.Fail(static_cast<DWORD>(INVALID_FILE_SIZE), ERROR_INVALID_HANDLE);
    struct stat info;
    if (::fstat(object->descriptor->Get(), &info) != 0)
        return call.Fail(static_cast<DWORD>(INVALID_FILE_SIZE),
                         winmodel::detail::ErrorFromErrno(errno, object->hostPath));

    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (fileSizeHigh != nullptr)
        *fileSizeHigh = static_cast<DWORD>(size >> 32);
    // A low part of 0xFFFFFFFF is a size, not a failure, when the last error says so.
    ::SetLastError(ERROR_SUCCESS);
    return call.Return(static_cast<DWORD>(size));
}
}
