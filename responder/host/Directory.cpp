#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// The names as the host lists them, in one buffer, to be sorted under their bytes.
struct HostNames {
    struct Entry {
        std::uint64_t start; // the name's first eight bytes, big-endian: most names differ there
        size_t offset;
        size_t length;
        EntryKind kind;
    };
    std::string bytes;
    std::vector<Entry> entries;

    void Add(std::string_view name, EntryKind kind)
    {
        // A name holds no NUL, so the zeros after a short one order it before a longer one.
        std::uint64_t start = 0;
        for (size_t i = 0; i < 8; ++i)
            start = start << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
        entries.push_back({start, bytes.size(), name.size(), kind});
        bytes.append(name);
    }
    std::string_view NameOf(const Entry& entry) const
    {
        return std::string_view(bytes).substr(entry.offset, entry.length);
    }
    bool Before(const Entry& left, const Entry& right) const
    {
        return left.start != right.start ? left.start < right.start : NameOf(left) < NameOf(right);
    }
};

// Units of their own: ASCII without a backslash, which a Windows path would read as a separator.
bool IsPlainAscii(std::string_view name)
{
    return std::all_of(name.begin(), name.end(),
                       [](char byte) { return static_cast<unsigned char>(byte) < 0x80 && byte != '\\'; });
}

} // namespace

bool ListDirectory(const WString& directory, DirectoryListing& entries)
{
    entries.Clear();
    // A byte that is not UTF-8 travels as its own escaped unit, so that every name is judged
    // under its own bytes; a path that names no bytes names no directory.
    const std::optional<std::string> host = ToUtf8Escaped(directory);
    if (!host)
        return false;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(host->c_str()));
    if (!dir)
        return false;
    HostNames found;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (const std::optional<EntryKind> kind = KindOf(::dirfd(dir.get()), *entry))
            found.Add(name, *kind);
        errno = 0;
    }
    if (errno != 0)
        return false;

    std::sort(found.entries.begin(), found.entries.end(),
              [&](const HostNames::Entry& left, const HostNames::Entry& right) {
                  return found.Before(left, right);
              });
    for (const HostNames::Entry& entry : found.entries) {
        const std::string_view name = found.NameOf(entry);
        if (IsPlainAscii(name))
            entries.AddAscii(name, entry.kind);
        else
            entries.Add(FromHostName(std::string(name)), entry.kind); // a backslash of a name stays in it
    }
    return true;
}

void AppendPathName(WString& path, WStringView name)
{
    if (path.empty() || path.back() != TEXT('/'))
        path += TEXT('/');
    path.append(name);
}
