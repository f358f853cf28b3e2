// Look-ups beneath the Windows directory: nothing after it is a link followed or "..".
#pragma once

#include <windows.h>

#include <optional>

#include "HostPath.h"

namespace winmodel::detail {

// path's first rootLength components are the Windows directory's, as given (links and all);
// each component after it is looked up in the directory before it (see LocateEntry).
std::optional<HostEntry> LocateBeneath(const PathComponents& path, size_t rootLength, bool wholeCase,
                                       DWORD& error);

// Opens the regular file at relative (plain components: no empty ones, "." or "..") beneath
// the Windows directory rootPath with the host's flags, in one resolution, when every
// component is there exactly and none is a link: nothing but the regular file is opened,
// even if it is swapped meanwhile. On a mount that opens no device (nodev) a file opened for
// reading is opened at once; elsewhere, and on a mount nested beneath, it is named first and
// opened only once it is seen to be a regular file. -1 when that is not so (or the kernel
// can't do it): LocateBeneath then finds out what is there.
int OpenRegularAtOnce(const std::string& rootPath, const char* relative, int flags, struct stat& info);

} // namespace winmodel::detail
