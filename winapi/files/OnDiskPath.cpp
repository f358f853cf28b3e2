/*
 * Maps a Windows path to the host path that LocateEntry resolves it to; on failure the error is
 * dropped.
 */
#include "winmodel_path.h"

#include "HostPath.h"

namespace winmodel {

std::optional<std::string> OnDiskPath(const WCHAR* path)
{
    DWORD error = ERROR_SUCCESS;
    std::optional<detail::HostEntry> entry = detail::LocateEntry(path, false, error);
    if (!entry)
        return std::nullopt;
    return entry->path;
}

} // namespace winmodel
