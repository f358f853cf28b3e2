/*
 * Keeps, for each path as given, the last FileIdentity recorded for it. Entries live in one of 16
 * mutex-guarded maps, chosen by hashing the path. RememberOpened overwrites an entry, and
 * LastOpened returns a copy.
 */
#include "JudgedFiles.h"

#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace winmodel::detail {
namespace {

struct Registry {
    std::mutex lock;
    std::unordered_map<std::u16string, FileIdentity> opened;
};

// Paths spread over several registries, so that threads judging different files seldom wait.
constexpr size_t kShards = 16;

Registry& RegistryOf(const WCHAR* path)
{
    // A path always hashes to the same shard, so both calls for a path take the same lock.
    static Registry registries[kShards];
    return registries[std::hash<std::u16string_view>()(path) % kShards];
}

} // namespace

void RememberOpened(const WCHAR* path, FileIdentity identity)
{
    Registry& registry = RegistryOf(path);
    const std::lock_guard<std::mutex> hold(registry.lock);
    registry.opened[path] = identity;
}

std::optional<FileIdentity> LastOpened(const WCHAR* path)
{
    Registry& registry = RegistryOf(path);
    const std::lock_guard<std::mutex> hold(registry.lock);
    const auto found = registry.opened.find(path);
    if (found == registry.opened.end())
        return std::nullopt;
    return found->second;
}

} // namespace winmodel::detail
