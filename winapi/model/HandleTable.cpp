#include "HandleTable.h"

#include "ModelState.h"

namespace winmodel {

namespace detail {

HANDLE NewHandle(std::unique_ptr<Object> object)
{
    ModelState& state = State();
    // Values are never reused, so a second close of a handle is always seen.
    const std::uintptr_t value = state.nextHandle;
    state.nextHandle += 4;
    state.handles.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

Object* FindObject(HANDLE handle)
{
    const auto& handles = State().handles;
    auto it = handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == handles.end() ? nullptr : it->second.get();
}

bool CloseObject(HANDLE handle, const Call& call)
{
    ModelState& state = State();
    if (state.handles.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) {
        state.badCloses.push_back(call);
        return false;
    }
    return true;
}

} // namespace detail

std::vector<HANDLE> OpenHandles()
{
    std::vector<HANDLE> open;
    for (const auto& entry : detail::State().handles)
        open.push_back(reinterpret_cast<HANDLE>(entry.first));
    return open;
}

std::vector<Call> BadCloses()
{
    return detail::State().badCloses;
}

} // namespace winmodel
