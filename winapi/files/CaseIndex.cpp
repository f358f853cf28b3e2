/*
 * Keeps, for each thread, up to four directory indexes that map each ASCII-folded name to the
 * spellings present, each built from one listing and then kept current by an inotify watch on that
 * directory. IndexedCaseMatches registers a fork handler once and then asks the thread's Indexes.
 * That object creates its inotify instance lazily and applies pending notices before every answer.
 * It then finds the index by device and inode, or builds one, and returns the other spellings in
 * sorted order. When inotify or /proc can't serve, the answer is none and the caller lists the
 * directory itself.
 */
#include "CaseIndex.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "HostPath.h"
#include "NameCompare.h"

namespace winmodel::detail {
namespace {

// Only events that add or remove a name, or the directory itself, matter; IN_ONLYDIR makes the
// watch fail on a non-directory, and IN_EXCL_UNLINK drops events for children already unlinked.
constexpr std::uint32_t kChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
// Few directories are acted on in a run; each kept one costs a watch.
constexpr size_t kKeptDirectories = 4;

// The key under which spellings that differ only in ASCII case meet: "Readme.TXT" and "README.txt"
// fold to one key.
std::string Folded(std::string name)
{
    for (char& unit : name)
        unit = FoldAscii(unit);
    return name;
}

// One directory's names, under their folded form.
struct Index {
    // The device and inode identify the directory whatever descriptor or path reaches it, so Find
    // matches a directory reopened later.
    dev_t device = 0;
    ino_t inode = 0;
    // The inotify watch descriptor, which Apply uses to route each notice; -1 until added.
    int watch = -1;
    std::unordered_map<std::string, std::vector<std::string>> names;

    // Skips a name already kept: a change made while Build lists shows up both in the listing and
    // in a notice.
    void Add(const std::string& name)
    {
        std::vector<std::string>& same = names[Folded(name)];
        if (std::find(same.begin(), same.end(), name) == same.end())
            same.push_back(name);
    }
    // A removal for a name never kept is ignored; a key left with no spellings is erased.
    void Remove(const std::string& name)
    {
        const auto it = names.find(Folded(name));
        if (it == names.end())
            return;
        it->second.erase(std::remove(it->second.begin(), it->second.end(), name), it->second.end());
        if (it->second.empty())
            names.erase(it);
    }
};

// The kept indexes of one thread, with the one inotify instance that keeps them true.
class Indexes {
public:
    // Drain runs before Find, so that changes are applied and an index dropped by IN_IGNORED or an
    // overflow is rebuilt rather than used stale. With "a.txt", "A.TXT" and "A.txt" present and
    // name "a.txt", the answer is {"A.TXT", "A.txt"}; a key with no other spelling gives an empty
    // list, not none.
    std::optional<std::vector<std::string>> Matches(int directory, const std::string& name)
    {
        struct stat info;
        if (!Ready() || ::fstat(directory, &info) != 0)
            return std::nullopt;
        Drain();
        Index* index = Find(info);
        if (index == nullptr)
            index = Build(directory, info);
        if (index == nullptr)
            return std::nullopt;
        std::vector<std::string> matches;
        if (const auto it = index->names.find(Folded(name)); it != index->names.end()) {
            for (const std::string& candidate : it->second) {
                if (candidate != name)
                    matches.push_back(candidate);
            }
        }
        std::sort(matches.begin(), matches.end());
        return matches;
    }

    // A forked child shares the instance with its parent, whose notices it must not take.
    void Forget()
    {
        // Dropping m_notices closes the child's copy of the shared instance; clearing m_failed
        // lets the child try an instance of its own.
        m_kept.clear();
        m_notices = HostFd();
        m_failed = false;
    }

private:
    // After one failed inotify_init1, m_failed makes every later call answer none at once, without
    // retrying, until Forget.
    bool Ready()
    {
        if (m_notices.Get() < 0 && !m_failed) {
            m_notices = HostFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
            m_failed = m_notices.Get() < 0;
        }
        return m_notices.Get() >= 0;
    }

    Index* Find(const struct stat& info)
    {
        const auto it = std::find_if(m_kept.begin(), m_kept.end(), [&](const Index& index) {
            return index.device == info.st_dev && index.inode == info.st_ino;
        });
        return it == m_kept.end() ? nullptr : &*it;
    }

    // The watch first, then the listing: a change made meanwhile is in both or in the notices,
    // which come after and win.
    Index* Build(int directory, const struct stat& info)
    {
        // inotify_add_watch takes a path, so the directory is named through its descriptor in
        // /proc; without /proc the watch fails and no index is built.
        const std::string self = "/proc/self/fd/" + std::to_string(directory);
        Index index;
        index.device = info.st_dev;
        index.inode = info.st_ino;
        index.watch = ::inotify_add_watch(m_notices.Get(), self.c_str(), kChanges);
        if (index.watch < 0 || !List(directory, index)) {
            // The kernel gives one watch per inode for each instance, so the watch is removed only
            // when no kept index shares it.
            if (index.watch >= 0 && Find(info) == nullptr)
                ::inotify_rm_watch(m_notices.Get(), index.watch);
            return nullptr;
        }
        // The oldest-built index is evicted, whatever was used most recently.
        if (m_kept.size() == kKeptDirectories) {
            ::inotify_rm_watch(m_notices.Get(), m_kept.front().watch);
            m_kept.erase(m_kept.begin());
        }
        m_kept.push_back(std::move(index));
        // Applies notices that arrived during the listing. Find is called again because push_back
        // may move the vector and Drain may erase the new index, so it may return nullptr.
        Drain();
        return Find(info);
    }

    static bool List(int directory, Index& index)
    {
        // The directory is reopened so that readdir's position and closedir leave the caller's
        // descriptor alone; fdopendir owns fd once it succeeds.
        const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            return false;
        }
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                index.Add(entry->d_name);
        }
        ::closedir(dir);
        return true;
    }

    // Applies every notice that came since the last look.
    void Drain()
    {
        // Aligned so that the casts below read whole inotify_event headers.
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(m_notices.Get(), buffer, sizeof buffer);
            // The instance is non-blocking: with no notices left, read fails and the drain ends.
            if (got <= 0)
                return;
            for (ssize_t at = 0; at < got;) {
                const auto* notice = reinterpret_cast<const inotify_event*>(buffer + at);
                Apply(*notice);
                // Each record is the header plus len bytes of name, padding included.
                at += static_cast<ssize_t>(sizeof(inotify_event) + notice->len);
            }
        }
    }

    void Apply(const inotify_event& notice)
    {
        // Notices were lost, so no kept index can be trusted.
        if (notice.mask & IN_Q_OVERFLOW) {
            for (const Index& index : m_kept)
                ::inotify_rm_watch(m_notices.Get(), index.watch);
            m_kept.clear(); // changes were lost: each is listed again when asked
            return;
        }
        const auto it = std::find_if(m_kept.begin(), m_kept.end(),
                                     [&](const Index& index) { return index.watch == notice.wd; });
        if (it == m_kept.end())
            return;
        // IN_IGNORED follows the removal of a watch, including one the kernel removes when the
        // directory is deleted or unmounted.
        if (notice.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
            m_kept.erase(it);
            return;
        }
        // A notice without a name concerns the directory itself, not an entry.
        if (notice.len == 0)
            return;
        // A rename inside the directory gives IN_MOVED_FROM for the old name and IN_MOVED_TO for
        // the new one, so both updates apply.
        if (notice.mask & (IN_CREATE | IN_MOVED_TO))
            it->Add(notice.name);
        else if (notice.mask & (IN_DELETE | IN_MOVED_FROM))
            it->Remove(notice.name);
    }

    HostFd m_notices;
    bool m_failed = false;
    std::vector<Index> m_kept;
};

Indexes& ThreadIndexes()
{
    // Each thread keeps its own instance and indexes, so none of them needs a lock.
    thread_local Indexes indexes;
    return indexes;
}

} // namespace

std::optional<std::vector<std::string>> IndexedCaseMatches(int directory, const std::string& name)
{
    // The child handler is registered once for the process; in a child only the forking thread
    // exists, so only its Indexes needs forgetting.
    static std::once_flag watched;
    std::call_once(watched, [] { ::pthread_atfork(nullptr, nullptr, [] { ThreadIndexes().Forget(); }); });
    return ThreadIndexes().Matches(directory, name);
}

} // namespace winmodel::detail
