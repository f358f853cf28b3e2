/*
 * Decides which entry of a directory a path component names. A look-up that doesn't follow links
 * checks the exact name first; spellings equal under ASCII case come next, from the inotify-kept
 * index when there is one, else from a full listing.
 */
#include "CaseLookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "CaseIndex.h"
#include "NameCompare.h"

namespace winmodel::detail {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool ExistsAt(int directory, const std::string& name, struct stat* found)
{
    struct stat info;
    // The scratch stat lets a null found still take part; AT_SYMLINK_NOFOLLOW makes a link count
    // as there itself.
    return ::fstatat(directory, name.c_str(), found != nullptr ? found : &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The entries of directory other than name itself that equal it without regard to ASCII
// case, in byte order.
std::vector<std::string> CaseMatches(int directory, const std::string& name)
{
    // Falls back to listing only when no index can be kept.
    if (std::optional<std::vector<std::string>> indexed = IndexedCaseMatches(directory, name))
        return std::move(*indexed);
    std::vector<std::string> matches;
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return matches;
    DirPtr dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return matches;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string candidate = entry->d_name;
        if (candidate != name && EqualNoCaseAscii(candidate, name))
            matches.push_back(candidate);
    }
    std::sort(matches.begin(), matches.end());
    return matches;
}

} // namespace

std::optional<std::string> Choose(int directory, const std::string& name, bool wholeCase, DWORD& error,
                                  struct stat* found)
{
    const bool exact = ExistsAt(directory, name, found);
    if (exact && !wholeCase)
        return name;
    if (found != nullptr)
        found->st_mode = 0; // what was found is not known to be the one taken
    const std::vector<std::string> others = CaseMatches(directory, name);
    // With no other spelling, name comes back as given even when it doesn't exist, so the caller's
    // open reports it missing.
    if (others.empty())
        return name;
    // "readme.txt" missing with only "README.TXT" present gives "README.TXT". An exact match
    // beside any other spelling, or two other spellings, is ambiguous.
    if (!exact && others.size() == 1)
        return others.front();
    error = ERROR_DUP_NAME;
    return std::nullopt;
}

} // namespace winmodel::detail
