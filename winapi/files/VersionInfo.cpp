// The version functions: the version block of a file's version resource, and its values.
#include <winver.h>
#include <windows.h>

#include <algorithm>

#include "FileImage.h"
#include "ModelCore.h"
#include "ModelState.h"
#include "VersionResource.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;
using winmodel::detail::CFileImage;
using winmodel::detail::VersionResourceLocation;
using winmodel::detail::VersionSearch;

namespace {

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
    CFileImage image;
    if (const DWORD error = image.Open(fileName))
        return call.Fail(static_cast<DWORD>(0), error);
    const VersionResourceLocation location = winmodel::detail::FindVersionResource(image);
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
    CFileImage image;
    if (const DWORD error = image.Open(fileName))
        return call.Fail(FALSE, error);
    const VersionResourceLocation location = winmodel::detail::FindVersionResource(image);
    if (location.result != VersionSearch::Found)
        return call.Fail(FALSE, winmodel::detail::VersionSearchError(location.result));
    if (location.size < kNodeHeaderBytes)
        return call.Fail(FALSE, ERROR_RESOURCE_DATA_NOT_FOUND);

    // Too small a buffer gets the block's start, as the platform documents. The root's
    // length is cut to what was copied, so that VerQueryValueW stays inside the buffer.
    const DWORD copied = std::min(length, location.size);
    auto* block = static_cast<BYTE*>(data);
    if (!image.CopyTo(location.offset, copied, block))
        return call.Fail(FALSE, ERROR_HANDLE_EOF); // the file shrank under us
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
