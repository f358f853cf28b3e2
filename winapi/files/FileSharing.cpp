/*
 * Checks Windows share modes against the handle table. Each open file and mapping carries a
 * Descriptor with its device, inode, access and share mode. A new open, or a rename or delete, is
 * compared by FindHandle with every handle of the same device and inode.
 */
#include "FileSharing.h"

#include "HostFile.h"

namespace winmodel::detail {
namespace {

// The share bits an access needs from the other side.
DWORD ShareNeededFor(DWORD access)
{
    // Only GENERIC_READ and GENERIC_WRITE ask anything of the other side.
    DWORD needed = 0;
    if ((access & GENERIC_READ) != 0)
        needed |= FILE_SHARE_READ;
    if ((access & GENERIC_WRITE) != 0)
        needed |= FILE_SHARE_WRITE;
    return needed;
}

// An open that reads and writes nothing (attributes only) takes no part in sharing.
bool Compatible(const Descriptor& held, DWORD access, DWORD shareMode)
{
    const DWORD newNeeds = ShareNeededFor(access);
    const DWORD heldNeeds = ShareNeededFor(held.access);
    if (newNeeds == 0 || heldNeeds == 0)
        return true;
    // Both sides must allow each other: a held read with FILE_SHARE_READ still refuses a new read
    // opened with share mode 0.
    return (held.shareMode & newNeeds) == newNeeds && (shareMode & heldNeeds) == heldNeeds;
}

// A mapping keeps its file's share rules after the file handle is closed.
const Descriptor* DescriptorOf(const Object& object)
{
    if (const auto* file = dynamic_cast<const FileObject*>(&object))
        return file->descriptor.get();
    if (const auto* mapping = dynamic_cast<const MappingObject*>(&object))
        return mapping->descriptor.get();
    return nullptr;
}

} // namespace

std::mutex& OpenLock()
{
    static std::mutex lock;
    return lock;
}

DWORD SharingError(dev_t device, ino_t inode, DWORD access, DWORD shareMode)
{
    const HANDLE conflict = FindHandle([&](const Object& object) {
        const Descriptor* held = DescriptorOf(object);
        return held != nullptr && held->device == device && held->inode == inode &&
               !Compatible(*held, access, shareMode);
    });
    return conflict == nullptr ? ERROR_SUCCESS : ERROR_SHARING_VIOLATION;
}

DWORD DeleteSharingError(dev_t device, ino_t inode)
{
    const HANDLE conflict = FindHandle([&](const Object& object) {
        // Only file handles can refuse a delete here; mappings are not looked at.
        const auto* file = dynamic_cast<const FileObject*>(&object);
        const Descriptor* held = file != nullptr ? file->descriptor.get() : nullptr;
        return held != nullptr && held->device == device && held->inode == inode &&
               ShareNeededFor(held->access) != 0 && (held->shareMode & FILE_SHARE_DELETE) == 0;
    });
    return conflict == nullptr ? ERROR_SUCCESS : ERROR_SHARING_VIOLATION;
}

} // namespace winmodel::detail
