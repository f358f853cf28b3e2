/*
 * Implements the read counts by link-time wrapping. The read and pread wrappers add what a
 * successful call returns while counting is on. The mmap wrapper removes all access from each
 * read-only file view and records it in a fixed table. OnFault, the SIGSEGV handler, finds the
 * view that holds the faulting address, makes that one page readable and counts it, so each page
 * is counted at its first touch only. StartCounting installs the handler once and zeroes the
 * counts, StopCounting turns counting off and returns them, and munmap drops a view from the
 * table.
 */
#include "ReadCounter.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" {
// With --wrap, the linker binds these __real_ names to the unwrapped functions.
void* __real_mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);
int __real_munmap(void* address, size_t length);
ssize_t __real_read(int fd, void* buffer, size_t count);
ssize_t __real_pread(int fd, void* buffer, size_t count, off_t offset);
ssize_t __real_pread64(int fd, void* buffer, size_t count, off_t offset);
}

namespace {

constexpr std::uintptr_t kPage = 4096;
// Track does nothing when all 64 slots are in use, so such a view is neither protected nor
// counted.
constexpr int kMaxViews = 64;

struct TrackedView {
    std::uintptr_t base;
    std::size_t length;
};

// Instrumentation state: the signal handler needs it without allocation or locks.
struct CounterState {
    bool counting = false;
    bool handlerInstalled = false;
    TrackedView views[kMaxViews] = {};
    ReadCount count;
};

CounterState g_state;

TrackedView* FindView(std::uintptr_t address)
{
    // A length of 0 marks a free slot.
    for (TrackedView& view : g_state.views) {
        if (view.length != 0 && address >= view.base && address < view.base + view.length)
            return &view;
    }
    return nullptr;
}

void OnFault(int, siginfo_t* info, void*)
{
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    TrackedView* view = FindView(address);
    if (view == nullptr) {
        // Not ours: let the fault happen again with the default action.
        std::signal(SIGSEGV, SIG_DFL);
        return;
    }
    // Rounds down to the page. Example: for a page-aligned view 5000 bytes long, a touch at base +
    // 4100 counts base + 4096 and min(4096, 904) = 904 bytes.
    const std::uintptr_t page = address & ~(kPage - 1);
    ::mprotect(reinterpret_cast<void*>(page), kPage, PROT_READ);
    ++g_state.count.pagesTouched;
    g_state.count.touchedBytes += std::min<std::uintptr_t>(kPage, view->base + view->length - page);
}

void InstallHandler()
{
    if (g_state.handlerInstalled)
        return;
    struct sigaction action = {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    // Without the handler, the first touch of a protected view would end the process.
    if (::sigaction(SIGSEGV, &action, nullptr) != 0)
        std::abort();
    g_state.handlerInstalled = true;
}

void Track(void* base, std::size_t length)
{
    for (TrackedView& view : g_state.views) {
        if (view.length == 0) {
            view = {reinterpret_cast<std::uintptr_t>(base), length};
            ::mprotect(base, length, PROT_NONE);
            ++g_state.count.viewsMapped;
            return;
        }
    }
}

void Untrack(void* base)
{
    for (TrackedView& view : g_state.views) {
        // Matched by base address alone; the length passed to munmap is not compared.
        if (view.length != 0 && view.base == reinterpret_cast<std::uintptr_t>(base))
            view = {};
    }
}

void CountRead(ssize_t result)
{
    // Errors (-1) and end of file (0) add nothing, and neither does any call made outside
    // StartCounting and StopCounting.
    if (g_state.counting && result > 0)
        g_state.count.readBytes += static_cast<std::uint64_t>(result);
}

} // namespace

void StartCounting()
{
    InstallHandler();
    // Only the counts are zeroed. Views still in the table from earlier stay tracked.
    g_state.count = {};
    g_state.counting = true;
}

ReadCount StopCounting()
{
    g_state.counting = false;
    return g_state.count;
}

extern "C" {

void* __wrap_mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    void* base = __real_mmap(address, length, protection, flags, fd, offset);
    // Only a successful, file-backed mapping whose protection is exactly PROT_READ is tracked. A
    // mapping with PROT_READ | PROT_WRITE is left alone.
    if (g_state.counting && base != MAP_FAILED && fd >= 0 && protection == PROT_READ)
        Track(base, length);
    return base;
}

void* __wrap_mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    return __wrap_mmap(address, length, protection, flags, fd, offset);
}

int __wrap_munmap(void* address, size_t length)
{
    // The view is untracked whether or not counting is on, so a later mapping at the same address
    // is not mistaken for it.
    Untrack(address);
    return __real_munmap(address, length);
}

ssize_t __wrap_read(int fd, void* buffer, size_t count)
{
    const ssize_t result = __real_read(fd, buffer, count);
    CountRead(result);
    return result;
}

ssize_t __wrap_pread(int fd, void* buffer, size_t count, off_t offset)
{
    const ssize_t result = __real_pread(fd, buffer, count, offset);
    CountRead(result);
    return result;
}

ssize_t __wrap_pread64(int fd, void* buffer, size_t count, off_t offset)
{
    const ssize_t result = __real_pread64(fd, buffer, count, offset);
    CountRead(result);
    return result;
}
}
