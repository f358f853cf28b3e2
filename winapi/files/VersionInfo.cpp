// The version functions: the version block of a file's version resource, and its values.
#include <winver.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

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

// Blocks up to this size are kept between the two calls; real ones are a few KiB.
constexpr std::uint64_t kKeptBlockBytes = 0x10000;

// Where the file's version block lies; 0 or the Win32 error.
DWORD LocateVersionBlock(LPCWSTR fileName, CFileImage& image, VersionResourceLocation& location)
{
    if (const DWORD error = image.Open(fileName))
        return error;
    location = winmodel::detail::FindVersionResource(image);
    if (const DWORD error = image.ReadError())
        return error;
    if (location.result != VersionSearch::Found)
        return winmodel::detail::VersionSearchError(location.result);
    if (location.size < kNodeHeaderBytes)
        return ERROR_RESOURCE_DATA_NOT_FOUND;
    return ERROR_SUCCESS;
}

// Copies the block's first length bytes to out; 0 or the Win32 error.
DWORD CopyVersionBlock(CFileImage& image, const VersionResourceLocation& location, std::uint64_t length,
                       BYTE* out)
{
    if (image.CopyTo(location.offset, length, out))
        return ERROR_SUCCESS;
    return image.ReadError() != ERROR_SUCCESS ? image.ReadError() : ERROR_HANDLE_EOF; // it shrank under us
}

// What GetFileVersionInfoSizeW last read on this thread, kept for the GetFileVersionInfoW of
// the same path that callers make next: one read of the file instead of two, and no window
// between them in which the file could change. The block stays where it was read, in the
// image's pieces or in room of its own, and is copied once, to the caller; the image and the
// room serve the thread's next file.
struct LastBlock {
    std::u16string path; // empty when no block is kept
    CFileImage image;
    std::vector<BYTE> room;
    const BYTE* bytes = nullptr;
    DWORD size = 0;
};

LastBlock& LastRead()
{
    thread_local LastBlock last;
    return last;
}

// Keeps the block just located in last.image: where the walk's reads hold it already, or
// read into the room when it is small enough.
void KeepVersionBlock(LPCWSTR fileName, LastBlock& last, const VersionResourceLocation& location)
{
    const BYTE* bytes = last.image.Held(location.offset, location.size);
    if (bytes == nullptr) {
        if (location.size > kKeptBlockBytes)
            return;
        last.room.resize(location.size);
        if (CopyVersionBlock(last.image, location, location.size, last.room.data()) != ERROR_SUCCESS)
            return;
        bytes = last.room.data();
    }
    last.bytes = bytes;
    last.size = location.size;
    last.path = fileName;
}

// Copies the kept block of fileName to data, at most length bytes, and lets it go; false
// when the last size asked was another file's.
bool CopyKeptBlock(LPCWSTR fileName, DWORD length, BYTE* data, DWORD& copied)
{
    LastBlock& last = LastRead();
    const bool kept = fileName != nullptr && !last.path.empty() && last.path == fileName;
    last.path.clear();
    if (!kept)
        return false;
    copied = std::min(length, last.size);
    std::memcpy(data, last.bytes, copied);
    return true;
}

// The block's start in data, at most length bytes; 0 or the Win32 error.
DWORD FillVersionBlock(LPCWSTR fileName, DWORD length, BYTE* data, DWORD& copied)
{
    if (CopyKeptBlock(fileName, length, data, copied))
        return ERROR_SUCCESS;
    CFileImage image;
    VersionResourceLocation location;
    if (const DWORD error = LocateVersionBlock(fileName, image, location))
        return error;
    copied = static_cast<DWORD>(std::min<std::uint64_t>(length, location.size));
    return CopyVersionBlock(image, location, copied, data);
}

} // namespace

extern "C" {

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle)
{
    CallRecorder call(CallId::GetFileVersionInfoSizeW, fileName, handle);
    if (handle != nullptr)
        *handle = 0;
    LastBlock& last = LastRead();
    last.path.clear();
    if (call.Injected())
        return call.Fail(static_cast<DWORD>(0), ERROR_RESOURCE_TYPE_NOT_FOUND);
    VersionResourceLocation location;
    const DWORD error = LocateVersionBlock(fileName, last.image, location);
    if (error == ERROR_SUCCESS)
        KeepVersionBlock(fileName, last, location);
    last.image.CloseFile();
    if (error != ERROR_SUCCESS)
        return call.Fail(static_cast<DWORD>(0), error);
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
    auto* block = static_cast<BYTE*>(data);
    DWORD copied = 0;
    if (const DWORD error = FillVersionBlock(fileName, length, block, copied))
        return call.Fail(FALSE, error);

    // Too small a buffer gets the block's start, as the platform documents. The root's
    // length is cut to what was copied, so that VerQueryValueW stays inside the buffer.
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
