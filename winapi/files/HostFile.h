// The kernel objects of the file calls: open files, file mappings and mapped views.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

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

private:
    int m_fd;
};

struct FileObject : Object {
    std::shared_ptr<Descriptor> descriptor;
    std::string hostPath;
    DWORD access = 0;
};

struct MappingObject : Object {
    std::shared_ptr<Descriptor> descriptor;
    std::uint64_t size = 0; // the file's size when the mapping was made
};

// A mapped view sits in the handle table too, under a handle nobody is given: a view that
// is never unmapped then shows among the open handles, like a handle never closed.
struct ViewObject : Object {
    ViewObject(void* address, size_t length) : base(address), size(length) {}
    ~ViewObject() override { ::munmap(base, size); }
    ViewObject(const ViewObject&) = delete;
    ViewObject& operator=(const ViewObject&) = delete;
    void* base;
    size_t size;
};

} // namespace winmodel::detail
