// A Windows directory on a mount that opens no device (nodev): files there are opened for
// reading at once, a FIFO never blocks and is never read, and a mount nested beneath it, which
// may open devices, is looked at as anywhere else: nothing but a regular file is opened.
#include <windows.h>
#include <winmodel.h>
#include <winver.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "BeneathRoot.h"
#include "TempDir.h"
#include "SystemRoot.h"

namespace {

// tmpfs mounts in a mount namespace of a child's own, seen from here through /proc/PID/root:
// they go with the child, and nothing of them is ever visible to the rest of the machine.
class PrivateMounts {
public:
    // A directory made in turn, and a tmpfs mounted on it with these flags when mounted.
    struct Step {
        std::string directory;
        bool mounted;
        unsigned long flags;
    };

    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;
    PrivateMounts() = default;

    // Takes each step; false, with why, when the machine can't.
    bool Start(const std::vector<Step>& steps, std::string& reason)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(m_hold, O_CLOEXEC) != 0) {
            reason = "no pipe";
            return false;
        }
        m_child = ::fork();
        if (m_child == 0)
            RunChild(steps, ready[1]); // never returns
        ::close(ready[1]);
        ::close(m_hold[0]);
        int childError = 0;
        const ssize_t got = ::read(ready[0], &childError, sizeof childError);
        ::close(ready[0]);
        if (m_child < 0 || got != static_cast<ssize_t>(sizeof childError) || childError != 0) {
            reason = std::string("can't mount in a private namespace: ") +
                     (got == sizeof childError ? std::strerror(childError) : "the child ended");
            return false;
        }
        return true;
    }

    ~PrivateMounts()
    {
        if (m_hold[1] >= 0)
            ::close(m_hold[1]); // the child's cue to end
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }

    // A path of the private namespace as this process reaches it.
    std::string Seen(const std::string& path) const
    {
        return "/proc/" + std::to_string(m_child) + "/root" + path;
    }

private:
    [[noreturn]] void RunChild(const std::vector<Step>& steps, int ready)
    {
        ::close(m_hold[1]);
        int error = 0;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            error = errno;
        for (const Step& step : steps) {
            if (error != 0)
                break;
            if (::mkdir(step.directory.c_str(), 0755) != 0 && errno != EEXIST)
                error = errno;
            else if (step.mounted &&
                     ::mount("tmpfs", step.directory.c_str(), "tmpfs", step.flags, "mode=0755") != 0)
                error = errno;
        }
        (void)!::write(ready, &error, sizeof error);
        char byte;
        while (error == 0 && ::read(m_hold[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }

    pid_t m_child = -1;
    int m_hold[2] = {-1, -1};
};

// Sees whether any of the watched files is opened (naming one with O_PATH is not opening it).
class OpenWatch {
public:
    OpenWatch() : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch() { ::close(m_fd); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    bool Add(const std::string& path) { return ::inotify_add_watch(m_fd, path.c_str(), IN_OPEN) >= 0; }
    bool SawAnOpen()
    {
        char events[1024];
        return ::read(m_fd, events, sizeof events) > 0;
    }

private:
    int m_fd;
};

class NodevMountTest : public ::testing::Test {
protected:
    // The volume is nodev; the Windows directory on it has a mount nested beneath it that
    // does open devices.
    void SetUp() override
    {
        winmodel::Reset();
        const std::string volume = dir.Host("volume");
        std::string reason;
        if (!mounts.Start({{volume, true, MS_NODEV},
                           {volume + "/Windows", false, 0},
                           {volume + "/Windows/nested", true, 0}},
                          reason))
            GTEST_SKIP() << reason << " (needs root, or a user namespace's mount rights)";
        SetSystemRoot(Host("Windows"));
    }
    void TearDown() override { ClearSystemRoot(); }

    // A host path beneath the volume, as this process reaches it.
    std::string Host(const std::string& relative) const
    {
        return mounts.Seen(dir.Host("volume/" + relative));
    }
    std::u16string Win(const std::string& relative) const
    {
        std::u16string text;
        for (const char unit : Host(relative))
            text += unit == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(unit));
        return text;
    }
    void MakeDrivers() const
    {
        ASSERT_EQ(0, ::mkdir(Host("Windows/System32").c_str(), 0755));
        ASSERT_EQ(0, ::mkdir(Host("Windows/System32/Drivers").c_str(), 0755));
    }
    void Write(const std::string& relative, const std::string& bytes) const
    {
        std::ofstream(Host(relative), std::ios::binary) << bytes;
    }

    // What the verdict's open reads of the file: its bytes, or the Win32 error.
    static std::string ReadWhole(const std::u16string& path, DWORD& error)
    {
        error = ERROR_SUCCESS;
        const HANDLE file =
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            return {};
        }
        char bytes[64];
        DWORD read = 0;
        if (!ReadFile(file, bytes, sizeof bytes, &read, nullptr))
            error = GetLastError();
        CloseHandle(file);
        return std::string(bytes, read);
    }

    // The verdict's open of a FIFO that has no writer: it must not wait for one.
    DWORD ErrorOfAFifo(const std::string& relative) const
    {
        auto judged = std::async(std::launch::async, [&] {
            DWORD error = 0;
            ReadWhole(Win(relative), error);
            return error;
        });
        const bool finished = judged.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(finished) << "the open of a FIFO blocked";
        if (!finished) {
            // A writer lets the blocked open go, so that the test ends.
            const int writer = ::open(Host(relative).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            judged.wait();
            ::close(writer);
        }
        return judged.get();
    }

    TempDir dir;
    PrivateMounts mounts;
};

TEST_F(NodevMountTest, FilesOnEitherMountAreReadAndOnlyTheNodevMountsAreOpenedAtOnce)
{
    MakeDrivers();
    Write("Windows/System32/Drivers/a.sys", "on the nodev mount");
    Write("Windows/nested/b.sys", "on the nested mount");
    // The one mark of the open at once: a FIFO is opened (never waiting for a writer), where
    // the named route opens nothing but a regular file.
    ASSERT_EQ(0, ::mkfifo(Host("Windows/System32/Drivers/p.sys").c_str(), 0600));
    ASSERT_EQ(0, ::mkfifo(Host("Windows/nested/p.sys").c_str(), 0600));
    struct Case {
        const char* what;
        const char* file;
        const char* fifo;
        bool opensAtOnce;
    };
    const Case cases[] = {
        {"nodev mount", "Windows/System32/Drivers/a.sys", "Windows/System32/Drivers/p.sys", true},
        {"mount nested beneath it, which may open devices", "Windows/nested/b.sys", "Windows/nested/p.sys",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD error = 0;
        std::ifstream expected(Host(c.file));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(expected), {}), ReadWhole(Win(c.file), error));
        EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), error);

        OpenWatch watch;
        ASSERT_TRUE(watch.Add(Host(c.fifo)));
        EXPECT_EQ(static_cast<DWORD>(ERROR_CANT_ACCESS_FILE), ErrorOfAFifo(c.fifo));
        EXPECT_EQ(c.opensAtOnce, watch.SawAnOpen());
    }
}

// A device node on either mount is never opened: the nodev one refuses it, and on the nested
// one it is only ever named.
TEST_F(NodevMountTest, NoDeviceIsOpened)
{
    MakeDrivers();
    const char* const devices[] = {"Windows/System32/Drivers/null.sys", "Windows/nested/null.sys"};
    OpenWatch watch;
    for (const char* device : devices) {
        ASSERT_EQ(0, ::mknod(Host(device).c_str(), S_IFCHR | 0666, ::makedev(1, 3))) << device;
        ASSERT_TRUE(watch.Add(Host(device)));
    }
    for (const char* device : devices) {
        SCOPED_TRACE(device);
        DWORD error = 0;
        ReadWhole(Win(device), error);
        EXPECT_EQ(static_cast<DWORD>(ERROR_CANT_ACCESS_FILE), error);
        EXPECT_EQ(0u, GetFileVersionInfoSizeW(Win(device).c_str(), nullptr));
    }
    EXPECT_FALSE(watch.SawAnOpen()) << "a device was opened";
}

// The one call itself keeps a path with ".." beneath the Windows directory, whatever its
// callers refuse first.
TEST_F(NodevMountTest, TheOpenAtOnceStaysBeneathTheWindowsDirectory)
{
    ASSERT_EQ(0, ::mkdir(Host("outside").c_str(), 0755));
    Write("outside/v.sys", "victim"); // on the same nodev mount
    MakeDrivers();
    const char* const climbs[] = {"../outside/v.sys", "System32/Drivers/../../../outside/v.sys"};
    for (const char* climb : climbs) {
        SCOPED_TRACE(climb);
        struct stat info {};
        const int fd = winmodel::detail::OpenRegularAtOnce(Host("Windows"), climb,
                                                           O_RDONLY | O_NONBLOCK | O_NOCTTY, info);
        EXPECT_EQ(-1, fd);
        if (fd >= 0)
            ::close(fd);
    }
}

} // namespace
