#include <sched.h>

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
        m_threads->running.emplace_back(work);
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
