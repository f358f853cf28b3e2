// The handle table: the kernel objects behind the handles the layer gave out. Any thread
// may call these; as on Windows, a thread must not close a handle another is still using.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "winmodel.h"

namespace winmodel::detail {

// A kernel object behind a handle; each part of the layer derives its own.
struct Object {
    virtual ~Object() = default;
    // The process this object belongs to, for FailCall's pid filter on calls given its handle.
    virtual std::optional<DWORD> OwnerProcessId() const { return std::nullopt; }
};

HANDLE NewHandle(std::unique_ptr<Object> object);
Object* FindObject(HANDLE handle); // null unless open
// The first open handle whose object matches, or null; match runs under the table's lock.
HANDLE FindHandle(const std::function<bool(const Object&)>& match);
template <class T> T* Lookup(HANDLE handle)
{
    return dynamic_cast<T*>(FindObject(handle));
}
// Closes an open handle; false (recorded as a bad close) when it was not open.
bool CloseObject(HANDLE handle, const Call& call);

} // namespace winmodel::detail
