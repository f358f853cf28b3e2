// Threads for judging files, and the lock they share: std::thread and std::mutex on the host;
// CreateThread and a critical section on Windows, where mingw-w64's default thread model has
// neither, and Windows XP no condition variable.
#pragma once

#include <functional>
#include <memory>

// The processors this process may run on; at least 1.
unsigned ProcessorCount();

// Threads that all run the caller's work; they are joined however the caller leaves, since
// they use what the caller owns. Each keeps the files it opens to itself (on Linux, a
// descriptor table of its own), so that threads opening and closing a file after another
// don't wait on one lock: a file is closed by the thread that opened it.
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

// A lock, and a wait for what it guards to change.
class Monitor {
public:
    Monitor();
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void Enter();
    void Leave();
    // Entered: leaves, waits for a NotifyAll, enters again. The caller checks its condition
    // again, as another thread may have changed it first.
    void Wait();
    // Entered: wakes every thread waiting.
    void NotifyAll();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The monitor entered for as long as this lives, and entered again when it ends if it was left.
class MonitorHold {
public:
    explicit MonitorHold(Monitor& monitor) : m_monitor(monitor) { m_monitor.Enter(); }
    ~MonitorHold()
    {
        if (m_entered)
            m_monitor.Leave();
    }
    MonitorHold(const MonitorHold&) = delete;
    MonitorHold& operator=(const MonitorHold&) = delete;

    void Leave()
    {
        m_monitor.Leave();
        m_entered = false;
    }
    void Enter()
    {
        m_monitor.Enter();
        m_entered = true;
    }
    template <class Condition> void WaitUntil(Condition condition)
    {
        while (!condition())
            m_monitor.Wait();
    }

private:
    Monitor& m_monitor;
    bool m_entered = true;
};
