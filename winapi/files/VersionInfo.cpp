// The version functions: the version block of a file's version resource, and its values.
#include <winver.h>
#include <windows.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "HostFile.h"
#include "HostPath.h"
#include "ModelCore.h"
#include "ModelState.h"
#include "VersionResource.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;
using winmodel::detail::VersionResourceLocation;
using winmodel::detail::VersionSearch;

namespace {

// A whole file mapped for reading, for the time of one call.
class FileImage {
public:
    FileImage() = default;
    ~FileImage()
    {
        if (m_data != nullptr)
            ::munmap(m_data, m_size);
    }
    FileImage(const FileImage&) = delete;
    FileImage& operator=(const FileImage&) = delete;

    // 0, or the Win32 error.
    DWORD Open(const WCHAR* fileName)
    {
        DWORD error = ERROR_SUCCESS;
        const std::optional<std::string> path = winmodel::detail::HostPath(fileName, error);
        if (!path)
            return error;
        const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0)
            return winmodel::detail::ErrorFromErrno(errno, *path);
        const winmodel::detail::Descriptor descriptor(fd);
        struct stat info;
        if (::fstat(fd, &info) != 0)
            return winmodel::detail::ErrorFromErrno(errno, *path);
        if (S_ISDIR(info.st_mode))
            return ERROR_ACCESS_DENIED;
        if (!S_ISREG(info.st_mode) || info.st_size == 0)
            return ERROR_SUCCESS; // no bytes: the search then finds no image
        void* data = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED)
            return ERROR_NOT_ENOUGH_MEMORY;
        m_data = static_cast<BYTE*>(data);
        m_size = static_cast<size_t>(info.st_size);
        return ERROR_SUCCESS;
    }
    const BYTE* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    BYTE* m_data = nullptr;
    size_t m_size = 0;
};

// A block shorter than its root's header (length, value length, type) holds no version
// data, and VerQueryValueW could not even read the root's length from it.
constexpr DWORD kNodeHeaderBytes = 6;

} // namespace

extern "C" {

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle)
{
    CallRecorder call(CallId::GetFileVersionInfoSizeW, fileName, handle);
    if (handle != nullptr)
        *handle = 0;
    if (call.Injected())
        return call.Fail(static_cast<DWORD>(0), ERROR_RESOURCE_TYPE_NOT_FOUND);
    FileImage image;
    if (const DWORD error = image.Open(fileName))
        return call.Fail(static_cast<DWORD>(0), error);
    const VersionResourceLocation location =
        winmodel::detail::FindVersionResource(image.Data(), image.Size());
    if (location.result != VersionSearch::Found)
        return call.Fail(static_cast<DWORD>(0), winmodel::detail::VersionSearchError(location.result));
    if (location.size < kNodeHeaderBytes)
        return call.Fail(static_cast<DWORD>(0), ERROR_RESOURCE_DATA_NOT_FOUND);
    return call.Return(static_cast<DWORD>(location.size));
}

BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data)
{
    CallRecorder call(CallId::GetFileVersionInfoW, fileName, handle, length, data);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_RESOURCE_TYPE_NOT_FOUND);
    if (data == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
    if (length == 0)
        return call.Fail(FALSE, ERROR_INSUFFICIENT_BUFFER);
    FileImage image;
    if (const DWORD error = image.Open(fileName))
        return call.Fail(FALSE, error);
    const VersionResourceLocation location =
        winmodel::detail::FindVersionResource(image.Data(), image.Size());
    if (location.result != VersionSearch::Found)
        return call.Fail(FALSE, winmodel::detail::VersionSearchError(location.result));
    if (location.size < kNodeHeaderBytes)
        return call.Fail(FALSE, ERROR_RESOURCE_DATA_NOT_FOUND);

    // Too small a buffer gets the block's start, as the platform documents. The root's
    // length is cut to what was copied, so that VerQueryValueW stays inside the buffer.
    const DWORD copied = std::min(length, location.size);
    auto* block = static_cast<BYTE*>(data);
    std::memcpy(block, image.Data() + location.offset, copied);
    if (copied >= 2) {
        const DWORD rootLength = block[0] | (block[1] << 8);
        if (rootLength > copied) {
            block[0] = static_cast<BYTE>(copied);
            block[1] = static_cast<BYTE>(copied >> 8);
        }
    }
    return call.Return(TRUE);
}

BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length)
{
    CallRecorder call(CallId::VerQueryValueW, block, subBlock, buffer, length);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_RESOURCE_TYPE_NOT_FOUND);
    if (block == nullptr || subBlock == nullptr || buffer == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
    // The block tells its own size: its root node's length.
    const auto* bytes = static_cast<const BYTE*>(block);
    const DWORD blockSize = bytes[0] | (bytes[1] << 8);
    winmodel::detail::VersionValue value;
    if (!winmodel::detail::QueryVersionValue(bytes, blockSize, subBlock, value))
        return call.Fail(FALSE, ERROR_RESOURCE_TYPE_NOT_FOUND);
    *buffer = const_cast<BYTE*>(value.data);
    if (length != nullptr)
        *length = winmodel::detail::State().storedVersionLengths ? value.storedLength : value.length;
    return call.Return(TRUE);
}
}
