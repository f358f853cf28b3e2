// Look-ups beneath the Windows directory: no link or ".." followed, case never guessed, and a
// rename or delete only of the file that was opened under the path.
#include <windows.h>
#include <winmodel.h>
#include <winver.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BeneathRoot.h"
#include "OpenFile.h"
#include "TempDir.h"
#include "SystemRoot.h"

namespace {

class BeneathRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        winmodel::Reset();
        dir.MakeDir("Windows/System32/Drivers");
        dir.MakeDir("outside");
        dir.Write("outside/v.sys", "victim");
        SetSystemRoot(dir.Host("Windows"));
    }
    void TearDown() override { ClearSystemRoot(); }

    std::u16string Driver(const std::string& name) const
    {
        return dir.Win("Windows/System32/Drivers/" + name);
    }

    bool Judge(const std::u16string& path) const { return OpensForReading(path); }

    TempDir dir;
};

TEST_F(BeneathRootTest, NothingOutsideTheWindowsDirectoryIsReached)
{
    std::filesystem::create_symlink(dir.Host("outside"), dir.Host("Windows/System32/Links"));
    std::filesystem::create_symlink(dir.Host("outside/v.sys"), dir.Host("Windows/System32/Drivers/l.sys"));
    struct Case {
        const char* what;
        std::u16string path;
        DWORD error;
    };
    const Case cases[] = {
        {"a directory on the way that is a link", dir.Win("Windows/System32/Links/v.sys"),
         ERROR_CANT_RESOLVE_FILENAME},
        {"a file that is a link", Driver("l.sys"), ERROR_CANT_RESOLVE_FILENAME},
        {"a climb out", Driver("..\\..\\..\\outside\\v.sys"), ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(c.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, 0, nullptr));
        EXPECT_EQ(c.error, GetLastError());
        EXPECT_FALSE(DeleteFileW(c.path.c_str()));
        EXPECT_FALSE(MoveFileExW(c.path.c_str(), (c.path + u".qelbackup").c_str(), 0));
    }
    EXPECT_EQ("victim", dir.Read("outside/v.sys"));
    EXPECT_FALSE(std::filesystem::exists(dir.Host("outside/v.sys.qelbackup")));
}

// The one call itself keeps a path with ".." beneath the Windows directory, whatever its
// callers refuse first.
TEST_F(BeneathRootTest, TheOpenAtOnceStaysBeneathTheWindowsDirectory)
{
    const char* const climbs[] = {"../outside/v.sys", "System32/Drivers/../../../outside/v.sys"};
    for (const char* climb : climbs) {
        SCOPED_TRACE(climb);
        struct stat info {};
        const int fd = winmodel::detail::OpenRegularAtOnce(dir.Host("Windows"), climb,
                                                           O_RDONLY | O_NONBLOCK | O_NOCTTY, info);
        EXPECT_EQ(-1, fd);
        if (fd >= 0)
            ::close(fd);
    }
}

// A device's open alone may act, so nothing but a regular file is ever opened: the inotify
// watch on a FIFO sees every open that is not a mere naming of it.
TEST_F(BeneathRootTest, OnlyARegularFileIsOpened)
{
    const std::string fifo = dir.Host("Windows/System32/Drivers/pipe.sys");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    dir.MakeDir("Windows/System32/Drivers/folder.sys");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
    struct Case {
        const char* name;
        DWORD error;
    };
    const Case cases[] = {{"pipe.sys", ERROR_CANT_ACCESS_FILE}, {"folder.sys", ERROR_ACCESS_DENIED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Judge(Driver(c.name)));
        EXPECT_EQ(c.error, GetLastError());
        EXPECT_EQ(0u, GetFileVersionInfoSizeW(Driver(c.name).c_str(), nullptr));
        EXPECT_EQ(c.error, GetLastError());
    }
    char events[256];
    EXPECT_EQ(-1, ::read(watch, events, sizeof events)) << "the FIFO was opened";
    ::close(watch);
}

// A forked child opens its own files, never those its parent holds under the same numbers.
TEST_F(BeneathRootTest, AForkedChildOpensItsOwnFiles)
{
    dir.Write("Windows/System32/Drivers/a.sys", "a");
    dir.Write("Windows/System32/Drivers/b.sys", "b");
    ASSERT_TRUE(Judge(Driver("a.sys"))); // the layer has looked beneath the root in this process
    int opened[2];
    ASSERT_EQ(0, ::pipe(opened));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char ready = 0;
        if (::read(opened[0], &ready, 1) != 1)
            ::_exit(3);
        const HANDLE file = CreateFileW(Driver("b.sys").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        char byte = 0;
        DWORD read = 0;
        const bool ok = file != INVALID_HANDLE_VALUE && ReadFile(file, &byte, 1, &read, nullptr) && read == 1;
        ::_exit(ok && byte == 'b' ? 0 : 1);
    }
    // The parent holds a.sys under the lowest free numbers, the child's next ones among them.
    ::close(opened[0]);
    std::vector<int> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(::open(dir.Host("Windows/System32/Drivers/a.sys").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(1, ::write(opened[1], "!", 1));
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ::close(opened[1]);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "the child read another file than the one it named";
    for (const int fd : held)
        ::close(fd);
}

TEST_F(BeneathRootTest, SeveralNamesOneCaseApartAreAnAmbiguityNeverAGuess)
{
    dir.Write("Windows/System32/Drivers/P.SYS", "clean");
    dir.Write("Windows/System32/Drivers/P.sys", "clean too");
    EXPECT_FALSE(Judge(Driver("p.sys")));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DUP_NAME), GetLastError());
    EXPECT_FALSE(DeleteFileW(Driver("p.sys").c_str()));
    EXPECT_TRUE(Judge(Driver("P.SYS"))) << "the exact name wins";

    dir.MakeDir("Windows/System32/drivers");
    WIN32_FIND_DATAW found;
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileW((Driver("*")).c_str(), &found));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DUP_NAME), GetLastError()) << "a listing would miss the twin's files";
}

TEST_F(BeneathRootTest, OnlyTheFileThatWasOpenedIsRenamedOrDeleted)
{
    struct Case {
        const char* what;
        bool (*act)(const std::u16string& path);
    };
    const Case cases[] = {
        {"rename",
         [](const std::u16string& path) {
             return MoveFileExW(path.c_str(), (path + u".q").c_str(), 0) != 0;
         }},
        {"delete", [](const std::u16string& path) { return DeleteFileW(path.c_str()) != 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("Windows/System32/Drivers/p.sys", "worm");
        ASSERT_TRUE(Judge(Driver("p.sys")));
        // Another run renamed it away; a clean file of another case is all that matches now.
        std::rename(dir.Host("Windows/System32/Drivers/p.sys").c_str(), dir.Host("gone").c_str());
        dir.Write("Windows/System32/Drivers/P.SYS", "clean");
        EXPECT_FALSE(c.act(Driver("p.sys")));
        EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_INVALID), GetLastError());
        EXPECT_EQ("clean", dir.Read("Windows/System32/Drivers/P.SYS"));

        // Put back under its own name, the judged file goes.
        std::remove(dir.Host("Windows/System32/Drivers/P.SYS").c_str());
        std::rename(dir.Host("gone").c_str(), dir.Host("Windows/System32/Drivers/p.sys").c_str());
        EXPECT_TRUE(c.act(Driver("p.sys")));
        std::remove(dir.Host("Windows/System32/Drivers/p.sys.q").c_str());
    }
}

TEST_F(BeneathRootTest, ABackslashInAHostNameIsPartOfTheName)
{
    dir.MakeDir("Windows/System32/Drivers/sub");
    dir.Write("Windows/System32/Drivers/sub/x.sys", "clean");
    dir.Write("Windows/System32/Drivers/sub\\x.sys", "worm");
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Driver("sub?x.sys").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    FindClose(search);
    const std::u16string name = found.cFileName;
    EXPECT_EQ(u'\xDC5C', name[3]);
    const std::u16string path = Driver("") + name;
    EXPECT_TRUE(Judge(path));
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.Host("Windows/System32/Drivers/sub\\x.sys")));
    EXPECT_EQ("clean", dir.Read("Windows/System32/Drivers/sub/x.sys"));
}

// The layer reads the Windows directory once, not per open: a change made known is seen by
// every thread, one that looked beneath the old directory included.
TEST_F(BeneathRootTest, ANewWindowsDirectoryIsSeenByEveryThread)
{
    dir.MakeDir("Other/System32/Drivers");
    const std::u16string link = dir.Win("Other/System32/Drivers/l.sys");
    std::filesystem::create_symlink(dir.Host("outside/v.sys"), dir.Host("Other/System32/Drivers/l.sys"));
    std::promise<void> looked, changed;
    std::future<void> lookedSeen = looked.get_future(), changedSeen = changed.get_future();
    bool openedBefore = false, openedAfter = true;
    DWORD errorAfter = 0;
    std::thread judge([&] {
        openedBefore = Judge(link); // elsewhere: the host follows the link
        looked.set_value();
        changedSeen.wait();
        openedAfter = Judge(link);
        errorAfter = GetLastError();
    });
    lookedSeen.wait();
    SetSystemRoot(dir.Host("Other"));
    changed.set_value();
    judge.join();
    EXPECT_TRUE(openedBefore);
    EXPECT_FALSE(openedAfter);
    EXPECT_EQ(static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME), errorAfter);
    EXPECT_FALSE(Judge(link));
    EXPECT_EQ(static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME), GetLastError());
}

} // namespace
