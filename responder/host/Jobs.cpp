#include <sched.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Jobs.h"

struct ThreadGroup::Threads {
    std::vector<std::thread> running;
};

ThreadGroup::ThreadGroup() : m_threads(std::make_unique<Threads>())
{
}

ThreadGroup::~ThreadGroup()
{
    for (std::thread& thread : m_threads->running)
        thread.join();
}

bool ThreadGroup::Start(const std::function<void()>& work)
{
    try {
        m_threads->running.emplace_back([work] {
            // The threads share a process's one descriptor table otherwise, and every open
            // and close takes its lock. Without a table of its own a thread still works.
            (void)::unshare(CLONE_FILES);
            work();
        });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

unsigned ProcessorCount()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    const unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? online : 1;
}

struct Monitor::State {
    std::mutex lock;
    std::condition_variable changed;
};

Monitor::Monitor() : m_state(std::make_unique<State>())
{
}

Monitor::~Monitor() = default;

void Monitor::Enter()
{
    m_state->lock.lock();
}

void Monitor::Leave()
{
    m_state->lock.unlock();
}

void Monitor::Wait()
{
    std::unique_lock<std::mutex> hold(m_state->lock, std::adopt_lock);
    m_state->changed.wait(hold);
    hold.release(); // still entered, as the caller was
}

void Monitor::NotifyAll()
{
    m_state->changed.notify_all();
}
