// A host file descriptor, closed when it goes.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Writes all of data, going on after interruptions; false with errno at the first failure.
inline bool WriteAll(int fd, const char* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

enum class ReadResult { Read, TooLarge, Failed };

// Reads the rest of fd into bytes, never holding more than limit: a file that grows while it is
// read is held to the same bound. On TooLarge, size is how much there was at least.
inline ReadResult ReadAtMost(int fd, size_t limit, std::string& bytes, size_t& size)
{
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            bytes.clear();
            return ReadResult::Failed;
        }
        if (got == 0)
            return ReadResult::Read;
        if (bytes.size() + static_cast<size_t>(got) > limit) {
            size = bytes.size() + static_cast<size_t>(got);
            bytes.clear();
            return ReadResult::TooLarge;
        }
        bytes.append(buffer, static_cast<size_t>(got));
    }
}
