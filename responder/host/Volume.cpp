/*
 * Reports whether the volume holding a directory is mounted read-only and, only then, whether its
 * top directory holds a hibernation file that Windows will resume from. Any failure to map or
 * query the path returns VolumeFacts as default-built.
 */
#include <winmodel_path.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "HostName.h"
#include "Volume.h"

namespace {

// The top directory of the mount that holds path: the highest parent on the same device.
std::string MountTop(const std::string& path)
{
    // Symbolic links are resolved first. A path that can't be resolved is returned unchanged.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return path;
    std::string top = real;
    std::free(real);
    struct stat info;
    if (::stat(top.c_str(), &info) != 0)
        return top;
    // Climbs one directory at a time while the parent shares st_dev. /mnt/win/Windows stops at
    // /mnt/win when / lies on another device.
    while (top != "/") {
        const size_t slash = top.rfind('/');
        const std::string parent = slash == 0 ? "/" : top.substr(0, slash);
        struct stat above;
        if (::stat(parent.c_str(), &above) != 0 || above.st_dev != info.st_dev)
            break;
        top = parent;
    }
    return top;
}

// Windows writes "HIBR" (or "hibr") at the start of a hibernation file that it will resume from.
bool HoldsHibernation(const std::string& top)
{
    const std::optional<std::string> file =
        winmodel::OnDiskPath(FromUtf8Escaped(top + "/hiberfil.sys").c_str());
    if (!file)
        return false;
    // O_NONBLOCK keeps a FIFO at that name from blocking the open.
    const int fd = ::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char magic[4] = {};
    const bool read = ::read(fd, magic, sizeof(magic)) == sizeof(magic);
    ::close(fd);
    return read && (std::memcmp(magic, "HIBR", 4) == 0 || std::memcmp(magic, "hibr", 4) == 0);
}

} // namespace

VolumeFacts VolumeOf(const WString& directory)
{
    VolumeFacts facts;
    const std::optional<std::string> path = winmodel::OnDiskPath(directory.c_str());
    struct statvfs volume;
    if (!path || ::statvfs(path->c_str(), &volume) != 0)
        return facts;
    facts.readOnly = (volume.f_flag & ST_RDONLY) != 0;
    facts.hibernated = facts.readOnly && HoldsHibernation(MountTop(*path));
    return facts;
}
