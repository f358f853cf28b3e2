// The host file behind a Windows path, for showing it to people.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace winmodel {

// The host path that the file calls would use for path: "/" between components, each
// existing component under its name on the disk. None for a path that names no bytes.
std::optional<std::string> OnDiskPath(const WCHAR* path);

} // namespace winmodel
