// Read-only mappings of whole files, and their views.
#include <windows.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "HostFile.h"
#include "HostPath.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;
using winmodel::detail::MappingObject;
using winmodel::detail::ViewObject;

namespace {

// The handle of the live view whose pages hold address, or null.
HANDLE ViewHolding(LPCVOID address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    return winmodel::detail::FindHandle([at](const winmodel::detail::Object& object) {
        const auto* view = dynamic_cast<const ViewObject*>(&object);
        if (view == nullptr)
            return false;
        const auto base = reinterpret_cast<std::uintptr_t>(view->base);
        return at >= base && at - base < view->size;
    });
}

constexpr size_t kAllocationGranularity = 0x10000;
// A 32-bit process has 2 GiB of address space for itself: no view can be larger, so a huge
// file (sparse, say) fails as it would there instead of being read whole.
constexpr std::uint64_t kLargestView = 0x80000000ull - kAllocationGranularity;

size_t RoundUp(size_t value, size_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// A view is a copy of the file's first length bytes, read when the view is made, in
// pages of its own that are then made read-only. The host lets a mapped file shrink,
// and a read of a shared mapping past the new end kills the process with SIGBUS, where
// Windows refuses the truncation. As on Windows, the rest of the last page reads as
// zeros, and the view takes its address space in units of 64 KiB, in which the pages
// past its own cannot be touched: here at least one such page always follows. Windows
// does not promise that a view follows writes made through file handles, and this layer
// makes none.
std::unique_ptr<ViewObject> CopyIntoView(const winmodel::detail::Descriptor& descriptor, size_t length)
{
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t pages = RoundUp(length, page);
    const size_t reserved = RoundUp(pages + page, kAllocationGranularity);
    void* base = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    auto view = std::make_unique<ViewObject>(base, pages, reserved);
    // A file that shrank since the mapping was made leaves zeros where its end was.
    descriptor.ReadAt(base, length, 0);
    if (::mprotect(base, pages, PROT_READ) != 0 ||
        ::mprotect(static_cast<char*>(base) + pages, reserved - pages, PROT_NONE) != 0)
        return nullptr;
    return view;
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
    const std::uint64_t wanted = numberOfBytesToMap != 0 ? numberOfBytesToMap : mapping->size;
    if (wanted > kLargestView)
        return call.Fail(static_cast<LPVOID>(nullptr), ERROR_NOT_ENOUGH_MEMORY);
    const auto length = static_cast<size_t>(wanted);

    std::unique_ptr<ViewObject> view = CopyIntoView(*mapping->descriptor, length);
    if (!view)
        return call.Fail(static_cast<LPVOID>(nullptr), ERROR_NOT_ENOUGH_MEMORY);
    // The view outlives the mapping and file handles, as on Windows.
    void* base = view->base;
    winmodel::detail::NewHandle(std::move(view));
    return call.Return(base);
}

BOOL WINAPI UnmapViewOfFile(LPCVOID baseAddress)
{
    CallRecorder call(CallId::UnmapViewOfFile, baseAddress);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_INVALID_ADDRESS);
    const HANDLE view = ViewHolding(baseAddress);
    if (view == nullptr || winmodel::detail::Lookup<ViewObject>(view)->base != baseAddress) {
        // Not the start of a live view: a second unmap, or a wrong address. Null is never
        // an open handle, so this records the call among the bad closes and closes nothing.
        winmodel::detail::CloseObject(nullptr, call.Current());
        return call.Fail(FALSE, ERROR_INVALID_ADDRESS);
    }
    winmodel::detail::CloseObject(view, call.Current());
    return call.Return(TRUE);
}

SIZE_T WINAPI VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION buffer, SIZE_T length)
{
    CallRecorder call(CallId::VirtualQuery, address, buffer, length);
    if (call.Injected())
        return call.Fail(static_cast<SIZE_T>(0), ERROR_INVALID_PARAMETER);
    if (buffer == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION))
        return call.Fail(static_cast<SIZE_T>(0), ERROR_BAD_LENGTH);
    const HANDLE handle = ViewHolding(address);
    if (handle == nullptr)
        return call.Fail(static_cast<SIZE_T>(0), ERROR_INVALID_PARAMETER);
    const ViewObject* view = winmodel::detail::Lookup<ViewObject>(handle);

    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const auto at = reinterpret_cast<std::uintptr_t>(address) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(view->base) + view->size;
    *buffer = {};
    buffer->BaseAddress = reinterpret_cast<PVOID>(at);
    buffer->AllocationBase = view->base;
    buffer->AllocationProtect = PAGE_READONLY;
    buffer->RegionSize = end - at;
    buffer->State = MEM_COMMIT;
    buffer->Protect = PAGE_READONLY;
    buffer->Type = MEM_MAPPED;
    return call.Return(static_cast<SIZE_T>(sizeof(MEMORY_BASIC_INFORMATION)));
}
}
