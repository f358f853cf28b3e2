// The kernel objects of the file calls: open files, file mappings and mapped views.
#pragma once

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "ModelCore.h"

namespace winmodel::detail {

// A host file descriptor, closed when its last owner lets go: a mapping keeps its file
// open after the file handle is closed, as on Windows.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { ::close(m_fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

    // Who holds the file open, and what others may do meanwhile: a mapping keeps its
    // file's access and share mode after the file handle is closed, as on Windows.
    dev_t device = 0;
    ino_t inode = 0;
    DWORD access = 0;
    DWORD shareMode = 0;

    // Reads up to length bytes at offset into out; fewer when the file ends first or a
    // read fails (its errno then in failure, when given). Gives the number read.
    std::uint64_t ReadAt(void* out, std::uint64_t length, std::uint64_t offset, int* failure = nullptr) const
    {
        std::uint64_t done = 0;
        while (done < length) {
            const ssize_t n = ::pread(m_fd, static_cast<char*>(out) + done, length - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && failure != nullptr)
                *failure = errno;
            if (n <= 0)
                break;
            done += static_cast<std::uint64_t>(n);
        }
        return done;
    }

private:
    int m_fd;
};

struct FileObject : Object {
    std::shared_ptr<Descriptor> descriptor;
    std::string hostPath;
    DWORD access = 0;
    std::uint64_t position = 0; // where ReadFile goes on
};

struct MappingObject : Object {
    std::shared_ptr<Descriptor> descriptor;
    std::uint64_t size = 0; // the file's size when the mapping was made
};

// A mapped view sits in the handle table too, under a handle nobody is given: a view that
// is never unmapped then shows among the open handles, like a handle never closed. Its
// pages are followed by reserved ones that no access may touch.
struct ViewObject : Object {
    ViewObject(void* address, size_t pageBytes, size_t reservedBytes)
        : base(address), size(pageBytes), reserved(reservedBytes)
    {
    }
    ~ViewObject() override { ::munmap(base, reserved); }
    ViewObject(const ViewObject&) = delete;
    ViewObject& operator=(const ViewObject&) = delete;
    void* base;
    size_t size;     // the view's whole pages
    size_t reserved; // those and the reserved pages after them
};

} // namespace winmodel::detail
