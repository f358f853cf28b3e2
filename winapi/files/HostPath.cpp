#include "HostPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "BeneathRoot.h"
#include "CaseLookup.h"
#include "HostName.h"

namespace winmodel::detail {
namespace {

std::vector<std::string> SplitBytes(const std::string& text)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(start, end - start);
        if (!name.empty() && name != ".")
            names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

// Room for most paths at once.
constexpr size_t kPathRoom = 256;

// HostBytes for a path with other than ASCII in it.
bool WideHostBytes(const WCHAR* path, std::string& bytes, DWORD& error)
{
    std::u16string text = path;
    for (char16_t& unit : text) {
        if (unit == u'\\')
            unit = u'/';
    }
    std::optional<std::string> converted = ToUtf8Escaped(text);
    if (!converted) {
        error = ERROR_INVALID_NAME;
        return false;
    }
    bytes = std::move(*converted);
    return true;
}

// The path as host bytes, in bytes (whose room is used again). Its separators become the
// host's before the one conversion, so that a name's escaped backslash stays inside its name.
bool HostBytes(const WCHAR* path, std::string& bytes, DWORD& error)
{
    if (path == nullptr || path[0] == 0) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    // Most paths are ASCII, which both forms spell alike: converted in one pass, into all the
    // room there is, which grows when the path turns out longer.
    bytes.resize(std::max(bytes.capacity(), kPathRoom));
    char* out = bytes.data(); // held apart: a store through a char may change the string's own fields
    size_t room = bytes.size();
    for (size_t length = 0;; ++length) {
        if (length == room) {
            bytes.resize(2 * length);
            out = bytes.data();
            room = bytes.size();
        }
        const char16_t unit = path[length];
        if (unit == 0) {
            bytes.resize(length);
            return true;
        }
        if (unit >= 0x80)
            return WideHostBytes(path, bytes, error);
        out[length] = unit == u'\\' ? '/' : static_cast<char>(unit);
    }
}

PathComponents ComponentsOf(const std::string& bytes)
{
    return {!bytes.empty() && bytes[0] == '/', SplitBytes(bytes)};
}

// Bumped by WindowsDirectoryChanged: the environment is read again only then, not per open.
std::atomic<unsigned> g_rootGeneration{1};

// The Windows directory, when it is set, as this thread last read and split it.
struct WindowsDirectory {
    unsigned generation = 0; // no live one: the first call reads SystemRoot
    PathComponents components;
    std::string joined; // the components as one path
};

const WindowsDirectory* WindowsRoot()
{
    thread_local WindowsDirectory root;
    const unsigned generation = g_rootGeneration.load(std::memory_order_acquire);
    if (root.generation != generation) {
        root.generation = generation;
        const char* given = std::getenv("SystemRoot");
        root.components = ComponentsOf(given == nullptr ? std::string() : std::string(given));
        root.joined = JoinPath(root.components.absolute, root.components.names, root.components.names.size());
    }
    return root.components.names.empty() ? nullptr : &root;
}

bool IsPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != "..";
}

// Where what follows the Windows directory begins, in a path that spells it as the directory
// itself is spelt and then has only plain names; none for any other path.
std::optional<size_t> PlainlyBeneath(const WindowsDirectory* root, const std::string& bytes)
{
    // A relative one names another directory whenever the current one changes.
    if (root == nullptr || !root->components.absolute || bytes.size() <= root->joined.size() + 1 ||
        bytes.compare(0, root->joined.size(), root->joined) != 0 || bytes[root->joined.size()] != '/')
        return std::nullopt;
    const size_t relative = root->joined.size() + 1;
    for (size_t start = relative; start <= bytes.size();) {
        const size_t end = std::min(bytes.find('/', start), bytes.size());
        if (!IsPlainName(std::string_view(bytes).substr(start, end - start)))
            return std::nullopt;
        start = end + 1;
    }
    return relative;
}

// How many leading components of path are the Windows directory's; 0 when it is not there.
size_t RootLength(const PathComponents& path)
{
    const WindowsDirectory* directory = WindowsRoot();
    if (directory == nullptr)
        return 0;
    const PathComponents& root = directory->components;
    if (root.absolute != path.absolute || root.names.size() >= path.names.size())
        return 0;
    for (size_t i = 0; i < root.names.size(); ++i) {
        if (root.names[i] != path.names[i])
            return 0;
    }
    return root.names.size();
}

// Elsewhere: the host resolves the path; only the case is looked up, once a component is
// missing as given.
std::optional<HostEntry> LocateElsewhere(const PathComponents& path, DWORD& error)
{
    std::vector<std::string> names = path.names;
    struct stat info;
    const std::string given = JoinPath(path.absolute, names, names.size());
    // A path that exists as given resolves to itself: every component exists exactly.
    const bool exact = ::lstat(given.c_str(), &info) == 0;
    for (size_t i = 0; !exact && i < names.size(); ++i) {
        if (names[i] == "..")
            continue;
        const std::string directoryPath = JoinPath(path.absolute, names, i);
        HostFd directory(::open(directoryPath.c_str(), kDirectoryFlags));
        if (directory.Get() < 0)
            break; // the rest is kept as given; the call itself says what is missing
        const std::optional<std::string> chosen = Choose(directory.Get(), names[i], false, error);
        if (!chosen)
            return std::nullopt;
        names[i] = *chosen;
    }
    HostEntry entry;
    entry.name = JoinPath(path.absolute, names, names.size());
    entry.path = entry.name;
    return entry;
}

} // namespace

int OpenRegular(const HostEntry& entry, int flags, DWORD& error, struct stat& info)
{
    const int followFlag = entry.beneath ? AT_SYMLINK_NOFOLLOW : 0;
    info = entry.info;
    if (!entry.known && ::fstatat(entry.At(), entry.name.c_str(), &info, followFlag) != 0) {
        error = ErrorFromErrno(errno, entry.path);
        return -1;
    }
    // Nothing else is opened at all: a device's open alone may act.
    if (!S_ISREG(info.st_mode)) {
        error = NotRegularError(info.st_mode);
        return -1;
    }
    const int fd = ::openat(entry.At(), entry.name.c_str(), flags | (entry.beneath ? O_NOFOLLOW : 0));
    if (fd < 0) {
        error = ErrorFromErrno(errno, entry.path);
        return -1;
    }
    // Swapped for something else between the look and the open.
    if (::fstat(fd, &info) != 0) {
        error = ErrorFromErrno(errno, entry.path);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        error = NotRegularError(info.st_mode);
        return -1;
    }
    return fd;
}

namespace {

std::optional<HostEntry> LocateComponents(const PathComponents& components, bool wholeCase, DWORD& error)
{
    if (components.names.empty()) {
        HostEntry entry;
        entry.name = components.absolute ? "/" : ".";
        entry.path = entry.name;
        return entry;
    }
    if (const size_t rootLength = RootLength(components))
        return LocateBeneath(components, rootLength, wholeCase, error);
    // Outside it, case is strict only where the tool walks.
    return LocateElsewhere(components, error);
}

// Opens the regular file at the host path bytes; see OpenExisting. The host path goes to
// hostPath when one is asked for.
int OpenBytes(const std::string& bytes, int flags, std::string* hostPath, DWORD& error, struct stat& info)
{
    // Most look-ups beneath the Windows directory: one resolution of the whole path.
    const WindowsDirectory* root = WindowsRoot();
    if (const std::optional<size_t> relative = PlainlyBeneath(root, bytes)) {
        const int fd = OpenRegularAtOnce(root->joined, bytes.c_str() + *relative, flags, info);
        if (fd >= 0) {
            if (hostPath != nullptr)
                *hostPath = bytes;
            return fd;
        }
    }
    const std::optional<HostEntry> entry = LocateComponents(ComponentsOf(bytes), false, error);
    if (!entry)
        return -1;
    if (hostPath != nullptr)
        *hostPath = entry->path;
    return OpenRegular(*entry, flags, error, info);
}

// Opens the file at path with these access flags; see OpenExisting.
int OpenPath(const WCHAR* path, int accessFlags, std::string* hostPath, DWORD& error, struct stat& info)
{
    // The bytes of the last path opened on this thread: their room serves the next, so that
    // an open allocates nothing for its path.
    thread_local std::string bytes;
    if (!HostBytes(path, bytes, error))
        return -1;
    return OpenBytes(bytes, accessFlags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, hostPath, error, info);
}

} // namespace

std::string JoinPath(bool absolute, const std::vector<std::string>& names, size_t count)
{
    std::string path = absolute ? "/" : "";
    for (size_t i = 0; i < count; ++i)
        path += (i == 0 ? "" : "/") + names[i];
    return path.empty() ? "." : path;
}

HostFd::~HostFd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

HostFd& HostFd::operator=(HostFd&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.Release();
    }
    return *this;
}

int HostFd::Release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

std::optional<HostEntry> LocateEntry(const WCHAR* path, bool wholeCase, DWORD& error)
{
    std::string bytes;
    if (!HostBytes(path, bytes, error))
        return std::nullopt;
    return LocateComponents(ComponentsOf(bytes), wholeCase, error);
}

int OpenForReading(const WCHAR* path, DWORD& error, struct stat& info)
{
    return OpenPath(path, O_RDONLY, nullptr, error, info);
}

int OpenExisting(const WCHAR* path, int accessFlags, std::string& hostPath, DWORD& error, struct stat& info)
{
    return OpenPath(path, accessFlags, &hostPath, error, info);
}

} // namespace winmodel::detail

namespace winmodel {

void WindowsDirectoryChanged()
{
    detail::g_rootGeneration.fetch_add(1, std::memory_order_release);
}

} // namespace winmodel
