// The no-replace rename under MoveFileExW, exposed for its tests.
#pragma once

#include <string>

namespace winmodel::detail {

// Renames from to to, failing with EEXIST when to exists, without a window between check
// and rename: renameat2 with RENAME_NOREPLACE, or link and unlink where the file system
// refuses that flag. Returns 0 or the errno.
int RenameNoReplace(const std::string& from, const std::string& to);

// The fallback alone: link refuses an existing target atomically; then the old name goes.
int LinkThenUnlink(const std::string& from, const std::string& to);

// The same, each name relative to its directory's descriptor (or AT_FDCWD).
int RenameNoReplaceAt(int fromDirectory, const std::string& from, int toDirectory, const std::string& to);
int LinkThenUnlinkAt(int fromDirectory, const std::string& from, int toDirectory, const std::string& to);

} // namespace winmodel::detail
