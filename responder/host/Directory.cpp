#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "Directory.h"
#include "HostName.h"

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

std::optional<EntryKind> KindOf(int directory, const dirent& entry)
{
    unsigned char type = entry.d_type;
    struct stat info;
    if (type == DT_UNKNOWN) {
        if (::fstatat(directory, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return std::nullopt;
        type = IFTODT(info.st_mode);
    }
    // A file through a link is judged; a directory through one is not entered.
    if (type == DT_LNK && ::fstatat(directory, entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode))
        return EntryKind::File;
    if (type == DT_REG)
        return EntryKind::File;
    if (type == DT_DIR)
        return EntryKind::Directory;
    return std::nullopt;
}

} // namespace

bool ListDirectory(const WString& directory, std::vector<DirectoryEntry>& entries)
{
    // A byte that is not UTF-8 travels as its own escaped unit, so that every name is judged
    // under its own bytes; a path that names no bytes names no directory.
    const std::optional<std::string> host = ToUtf8Escaped(directory);
    if (!host)
        return false;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(host->c_str()));
    if (!dir)
        return false;
    std::vector<std::pair<std::string, EntryKind>> found;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (const std::optional<EntryKind> kind = KindOf(::dirfd(dir.get()), *entry))
            found.emplace_back(name, *kind);
        errno = 0;
    }
    if (errno != 0)
        return false;

    std::sort(found.begin(), found.end());
    entries.clear();
    entries.reserve(found.size());
    for (const auto& [name, kind] : found)
        entries.push_back({FromHostName(name), kind}); // a backslash of a name stays in it
    return true;
}

WString JoinPath(const WString& directory, const WString& name)
{
    if (!directory.empty() && directory.back() == TEXT('/'))
        return directory + name;
    return directory + TEXT('/') + name;
}
