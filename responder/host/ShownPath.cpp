#include <winmodel_path.h>

#include <optional>
#include <string>

#include "CurrentDirectory.h"
#include "HostName.h"
#include "ShownPath.h"

// Separators are "/" here, so every backslash left is part of a name.
WString ShownPath(const WString& path)
{
    const std::optional<std::string> disk = winmodel::OnDiskPath(path.c_str());
    if (!disk || disk->empty())
        return path; // names no host bytes: shown as given
    if (disk->front() == '/')
        return FromHostName(Tidy(*disk));
    // Where the current directory can't be read, as given: told against another, the path
    // would name another file.
    const std::optional<std::string> current = CurrentDirectory();
    return FromHostName(current ? Tidy(*current + "/" + *disk) : *disk);
}
