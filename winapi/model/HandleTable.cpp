#include "HandleTable.h"

#include <mutex>

#include "ModelState.h"

namespace winmodel {

namespace {

// Guards the handle table and the bad closes: threads of one process share its handles.
std::mutex g_handleLock;

} // namespace

namespace detail {

HANDLE NewHandle(std::unique_ptr<Object> object)
{
    const std::lock_guard<std::mutex> hold(g_handleLock);
    ModelState& state = State();
    // Values are never reused, so a second close of a handle is always seen.
    const std::uintptr_t value = state.nextHandle;
    state.nextHandle += 4;
    state.handles.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

Object* FindObject(HANDLE handle)
{
    const std::lock_guard<std::mutex> hold(g_handleLock);
    const auto& handles = State().handles;
    auto it = handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == handles.end() ? nullptr : it->second.get();
}

HANDLE FindHandle(const std::function<bool(const Object&)>& match)
{
    const std::lock_guard<std::mutex> hold(g_handleLock);
    for (const auto& [value, object] : State().handles) {
        if (match(*object))
            return reinterpret_cast<HANDLE>(value);
    }
    return nullptr;
}

bool CloseObject(HANDLE handle, const Call& call)
{
    // The object goes once the lock is released: unmapping a view need not hold up the others.
    std::unique_ptr<Object> closed;
    const std::lock_guard<std::mutex> hold(g_handleLock);
    ModelState& state = State();
    const auto it = state.handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == state.handles.end()) {
        state.badCloses.push_back(call);
        return false;
    }
    closed = std::move(it->second);
    state.handles.erase(it);
    return true;
}

} // namespace detail

std::vector<HANDLE> OpenHandles()
{
    const std::lock_guard<std::mutex> hold(g_handleLock);
    std::vector<HANDLE> open;
    for (const auto& entry : detail::State().handles)
        open.push_back(reinterpret_cast<HANDLE>(entry.first));
    return open;
}

std::vector<Call> BadCloses()
{
    const std::lock_guard<std::mutex> hold(g_handleLock);
    return detail::State().badCloses;
}

} // namespace winmodel
