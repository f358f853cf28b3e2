#include "JudgedFiles.h"

#include <mutex>
#include <unordered_map>

namespace winmodel::detail {
namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<std::u16string, FileIdentity> opened;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

void RememberOpened(const WCHAR* path, FileIdentity identity)
{
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> hold(registry.lock);
    registry.opened[path] = identity;
}

std::optional<FileIdentity> LastOpened(const WCHAR* path)
{
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> hold(registry.lock);
    const auto found = registry.opened.find(path);
    if (found == registry.opened.end())
        return std::nullopt;
    return found->second;
}

} // namespace winmodel::detail
