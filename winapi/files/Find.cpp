// Directory listing: a search takes the matching entries of one directory when it starts.
#include <windows.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "HostName.h"
#include "HostPath.h"
#include "ModelCore.h"
#include "NameCompare.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;

namespace {

struct SearchObject : winmodel::detail::Object {
    std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0;
};

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// "*" any run of units, "?" any one unit, everything else itself without regard to ASCII
// case. "*.*" matches every name, with or without a dot, as on Windows.
bool Matches(const std::u16string& pattern, const std::u16string& name)
{
    if (pattern == u"*.*")
        return true;
    size_t p = 0, n = 0;
    size_t starP = std::u16string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::u16string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

FILETIME ToFileTime(const timespec& time)
{
    // 100-ns intervals since 1601-01-01; the host's clock starts 11644473600 s later.
    constexpr std::int64_t kEpochDifference = 11644473600LL;
    std::int64_t ticks =
        (static_cast<std::int64_t>(time.tv_sec) + kEpochDifference) * 10000000LL + time.tv_nsec / 100;
    if (ticks < 0)
        ticks = 0;
    return {static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
}

// The attributes of an entry. When stat fails (a directory that may be read but not
// searched), the type that the listing itself gave is kept.
DWORD AttributesOf(const struct stat* info, unsigned char listedType)
{
    const bool isDirectory = info != nullptr ? S_ISDIR(info->st_mode) : listedType == DT_DIR;
    if (isDirectory)
        return FILE_ATTRIBUTE_DIRECTORY;
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    if (info != nullptr && winmodel::detail::IsReadOnlyMode(info->st_mode))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

// Beneath the Windows directory a link is described as itself, never by what it names.
WIN32_FIND_DATAW MakeEntry(int directory, bool beneath, const std::string& hostName, unsigned char listedType,
                           const std::u16string& name)
{
    WIN32_FIND_DATAW data{};
    struct stat info;
    const char* entry = hostName.c_str();
    const bool known = (!beneath && ::fstatat(directory, entry, &info, 0) == 0) ||
                       ::fstatat(directory, entry, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!known)
        info = {};
    data.dwFileAttributes = AttributesOf(known ? &info : nullptr, listedType);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const auto size = static_cast<std::uint64_t>(info.st_size);
        data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data.nFileSizeLow = static_cast<DWORD>(size);
    }
    // The host keeps no creation time in stat; the last write stands in for it.
    data.ftCreationTime = ToFileTime(info.st_mtim);
    data.ftLastAccessTime = ToFileTime(info.st_atim);
    data.ftLastWriteTime = ToFileTime(info.st_mtim);
    std::copy(name.begin(), name.end(), data.cFileName);
    return data;
}

// NTFS lists by name with case folded; "." and ".." come first.
bool ListsBefore(const std::u16string& left, const std::u16string& right)
{
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
                                        [](char16_t a, char16_t b) { return FoldAscii(a) < FoldAscii(b); });
}

// The entries of directory whose names match pattern. A name's bytes that are not UTF-8
// are escaped, so that every name can be given back to the calls; names that do not fit
// in cFileName are left out.
std::optional<std::vector<WIN32_FIND_DATAW>> ListDirectory(const winmodel::detail::HostEntry& directory,
                                                           const std::u16string& pattern, DWORD& error)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (directory.beneath ? O_NOFOLLOW : 0);
    winmodel::detail::HostFd fd(::openat(directory.At(), directory.name.c_str(), flags));
    std::unique_ptr<DIR, DirCloser> dir(fd.Get() < 0 ? nullptr : ::fdopendir(fd.Get()));
    if (!dir) {
        error =
            errno == ENOENT ? ERROR_PATH_NOT_FOUND : winmodel::detail::ErrorFromErrno(errno, directory.path);
        return std::nullopt;
    }
    fd.Release(); // the listing owns it now
    struct Listed {
        std::u16string name;
        std::string hostName;
        unsigned char type;
    };
    std::vector<Listed> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::u16string name = FromHostName(entry->d_name);
        if (name.size() >= MAX_PATH || !Matches(pattern, name))
            continue;
        names.push_back({std::move(name), entry->d_name, entry->d_type});
    }
    std::sort(names.begin(), names.end(), [](const Listed& left, const Listed& right) {
        const int leftRank = left.name == u"." ? 0 : left.name == u".." ? 1 : 2;
        const int rightRank = right.name == u"." ? 0 : right.name == u".." ? 1 : 2;
        if (leftRank != rightRank)
            return leftRank < rightRank;
        return ListsBefore(left.name, right.name);
    });

    std::vector<WIN32_FIND_DATAW> entries;
    for (const Listed& listed : names)
        entries.push_back(
            MakeEntry(::dirfd(dir.get()), directory.beneath, listed.hostName, listed.type, listed.name));
    return entries;
}

} // namespace

extern "C" {

HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData)
{
    CallRecorder call(CallId::FindFirstFileW, fileName, findData);
    if (call.Injected())
        return call.Fail(INVALID_HANDLE_VALUE, ERROR_ACCESS_DENIED);
    if (fileName == nullptr || findData == nullptr)
        return call.Fail(INVALID_HANDLE_VALUE, ERROR_INVALID_PARAMETER);

    // The last component is the pattern; the rest names the directory.
    const std::u16string text = fileName;
    const size_t separator = text.find_last_of(u"\\/");
    const std::u16string pattern = separator == std::u16string::npos ? text : text.substr(separator + 1);
    const std::u16string directoryName = separator == std::u16string::npos ? u"."
                                         : separator == 0                  ? text.substr(0, 1)
                                                                           : text.substr(0, separator);
    DWORD error = ERROR_SUCCESS;
    // Every directory on the way is the only one of its name in any case: a listing of one
    // of two that differ by case alone would miss what the other holds.
    const std::optional<winmodel::detail::HostEntry> directory =
        winmodel::detail::LocateEntry(directoryName.c_str(), true, error);
    if (!directory)
        return call.Fail(INVALID_HANDLE_VALUE, error);
    std::optional<std::vector<WIN32_FIND_DATAW>> entries = ListDirectory(*directory, pattern, error);
    if (!entries)
        return call.Fail(INVALID_HANDLE_VALUE, error);
    if (entries->empty())
        return call.Fail(INVALID_HANDLE_VALUE, ERROR_FILE_NOT_FOUND);

    auto search = std::make_unique<SearchObject>();
    search->entries = std::move(*entries);
    *findData = search->entries[0];
    search->next = 1;
    return call.Return(winmodel::detail::NewHandle(std::move(search)));
}

BOOL WINAPI FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData)
{
    CallRecorder call(CallId::FindNextFileW, findFile, findData);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_NO_MORE_FILES);
    SearchObject* search = winmodel::detail::Lookup<SearchObject>(findFile);
    if (search == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    if (findData == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
    if (search->next >= search->entries.size())
        return call.Fail(FALSE, ERROR_NO_MORE_FILES);
    *findData = search->entries[search->next++];
    return call.Return(TRUE);
}

BOOL WINAPI FindClose(HANDLE findFile)
{
    CallRecorder call(CallId::FindClose, findFile);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    if (winmodel::detail::Lookup<SearchObject>(findFile) == nullptr) {
        // Not a search handle (another kind of handle stays open): recorded as a bad close.
        // Null is never an open handle, so this closes nothing.
        winmodel::detail::CloseObject(nullptr, call.Current());
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    }
    winmodel::detail::CloseObject(findFile, call.Current());
    return call.Return(TRUE);
}
}
