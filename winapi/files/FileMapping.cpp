// Read-only mappings of whole files, and their views.
#include <windows.h>

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include "HostFile.h"
#include "HostPath.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;
using winmodel::detail::MappingObject;
using winmodel::detail::ViewObject;

namespace {

HANDLE FindView(LPCVOID address)
{
    return winmodel::detail::FindHandle([address](const winmodel::detail::Object& object) {
        const auto* view = dynamic_cast<const ViewObject*>(&object);
        return view != nullptr && view->base == address;
    });
}

} // namespace

extern "C" {

HANDLE WINAPI CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                                 DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCWSTR name)
{
    CallRecorder call(CallId::CreateFileMappingW, file, attributes, protect, maximumSizeHigh, maximumSizeLow,
                      name);
    if (call.Injected())
        return call.Fail(static_cast<HANDLE>(nullptr), ERROR_NOT_ENOUGH_MEMORY);
    const auto* source = winmodel::detail::Lookup<winmodel::detail::FileObject>(file);
    if (source == nullptr)
        return call.Fail(static_cast<HANDLE>(nullptr), ERROR_INVALID_HANDLE);
    // Modelled: a read-only, unnamed mapping of the whole file.
    if (protect != PAGE_READONLY || maximumSizeHigh != 0 || maximumSizeLow != 0 || name != nullptr)
        return call.Fail(static_cast<HANDLE>(nullptr), ERROR_INVALID_PARAMETER);
    if ((source->access & GENERIC_READ) == 0)
        return call.Fail(static_cast<HANDLE>(nullptr), ERROR_ACCESS_DENIED);

    struct stat info;
    if (::fstat(source->descriptor->Get(), &info) != 0)
        return call.Fail(static_cast<HANDLE>(nullptr),
                         winmodel::detail::ErrorFromErrno(errno, source->hostPath));
    // Windows cannot map an empty file as a whole.
    if (info.st_size <= 0)
        return call.Fail(static_cast<HANDLE>(nullptr), ERROR_FILE_INVALID);

    auto object = std::make_unique<MappingObject>();
    object->descriptor = source->descriptor;
    object->size = static_cast<std::uint64_t>(info.st_size);
    return call.Return(winmodel::detail::NewHandle(std::move(object)));
}

LPVOID WINAPI MapViewOfFile(HANDLE fileMappingObject, DWORD desiredAccess, DWORD fileOffsetHigh,
                            DWORD fileOffsetLow, SIZE_T numberOfBytesToMap)
{
    CallRecorder call(CallId::MapViewOfFile, fileMappingObject, desiredAccess, fileOffsetHigh, fileOffsetLow,
                      numberOfBytesToMap);
    if (call.Injected())
        return call.Fail(static_cast<LPVOID>(nullptr), ERROR_NOT_ENOUGH_MEMORY);
    const MappingObject* mapping = winmodel::detail::Lookup<MappingObject>(fileMappingObject);
    if (mapping == nullptr)
        return call.Fail(static_cast<LPVOID>(nullptr), ERROR_INVALID_HANDLE);
    // Modelled: a read view of the whole mapping, from its start.
    if (desiredAccess != FILE_MAP_READ || fileOffsetHigh != 0 || fileOffsetLow != 0)
        return call.Fail(static_cast<LPVOID>(nullptr), ERROR_INVALID_PARAMETER);
    if (numberOfBytesToMap > mapping->size)
        return call.Fail(static_cast<LPVOID>(nullptr), ERROR_ACCESS_DENIED);
    const size_t length = numberOfBytesToMap != 0 ? numberOfBytesToMap : static_cast<size_t>(mapping->size);

    void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, mapping->descriptor->Get(), 0);
    if (base == MAP_FAILED)
        return call.Fail(static_cast<LPVOID>(nullptr), ERROR_NOT_ENOUGH_MEMORY);
    // The view outlives the mapping and file handles, as on Windows: mmap keeps the file.
    winmodel::detail::NewHandle(std::make_unique<ViewObject>(base, length));
    return call.Return(base);
}

BOOL WINAPI UnmapViewOfFile(LPCVOID baseAddress)
{
    CallRecorder call(CallId::UnmapViewOfFile, baseAddress);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_INVALID_ADDRESS);
    const HANDLE view = FindView(baseAddress);
    if (view == nullptr) {
        // Not the start of a live view: a second unmap, or a wrong address. Null is never
        // an open handle, so this records the call among the bad closes and closes nothing.
        winmodel::detail::CloseObject(nullptr, call.Current());
        return call.Fail(FALSE, ERROR_INVALID_ADDRESS);
    }
    winmodel::detail::CloseObject(view, call.Current());
    return call.Return(TRUE);
}
}
