// The judging threads: each keeps the files it opens to itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Jobs.h"

namespace {

TEST(JobsTest, AThreadOfAGroupKeepsTheFilesItOpensToItself)
{
    int opened = -1;
    bool sawStandardError = false;
    {
        ThreadGroup group;
        ASSERT_TRUE(group.Start([&] {
            sawStandardError = ::fcntl(STDERR_FILENO, F_GETFD) != -1;
            opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }));
    }
    ASSERT_GE(opened, 0);
    EXPECT_TRUE(sawStandardError) << "what was open before the thread is open in it too";
    // Closed with its thread, and never in this thread's table.
    const int flags = ::fcntl(opened, F_GETFD);
    const int error = errno;
    if (flags != -1)
        ::close(opened);
    EXPECT_EQ(-1, flags);
    EXPECT_EQ(EBADF, error);
}

} // namespace
