#include "winmodel_path.h"

#include "HostPath.h"

namespace winmodel {

std::optional<std::string> OnDiskPath(const WCHAR* path)
{
    DWORD error = ERROR_SUCCESS;
    return detail::HostPath(path, error);
}

} // namespace winmodel
