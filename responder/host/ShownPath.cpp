#include <winmodel_path.h>

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "HostName.h"
#include "ShownPath.h"

namespace {

std::string CurrentDirectory()
{
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.c_str();
}

// Drops empty and "." components; ".." stays, as a link may stand before it.
std::string Tidy(const std::string& absolute)
{
    std::string tidy;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos)
            end = absolute.size();
        const std::string name = absolute.substr(start, end - start);
        if (!name.empty() && name != ".")
            tidy += "/" + name;
        start = end + 1;
    }
    return tidy.empty() ? "/" : tidy;
}

} // namespace

// Separators are "/" here, so every backslash left is part of a name.
WString ShownPath(const WString& path)
{
    const std::optional<std::string> disk = winmodel::OnDiskPath(path.c_str());
    if (!disk || disk->empty())
        return path; // names no host bytes: shown as given
    return FromHostName(Tidy(disk->front() == '/' ? *disk : CurrentDirectory() + "/" + *disk));
}
