// Threads for judging files: std::thread on the host, CreateThread on Windows, where
// mingw-w64's default thread model has no std::thread.
#pragma once

#include <functional>
#include <memory>

// The processors this process may run on; at least 1.
unsigned ProcessorCount();

// Threads that all run the caller's work; they are joined however the caller leaves, since
// they use what the caller owns.
class ThreadGroup {
public:
    ThreadGroup();
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // One more thread running work, which must outlive the group; false when the system refuses it.
    bool Start(const std::function<void()>& work);

private:
    struct Threads;
    std::unique_ptr<Threads> m_threads;
};
