#include <sched.h>

#include <system_error>
#include <thread>
#include <vector>

#include "Jobs.h"

namespace {

// Joins its threads however the caller leaves: they use the caller's work.
class CThreadGroup {
public:
    CThreadGroup() = default;
    ~CThreadGroup()
    {
        for (std::thread& thread : m_threads)
            thread.join();
    }
    CThreadGroup(const CThreadGroup&) = delete;
    CThreadGroup& operator=(const CThreadGroup&) = delete;

    bool Start(const std::function<void()>& work)
    {
        try {
            m_threads.emplace_back(work);
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    }

private:
    std::vector<std::thread> m_threads;
};

} // namespace

unsigned ProcessorCount()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    const unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? online : 1;
}

void RunInParallel(unsigned threads, const std::function<void()>& work)
{
    CThreadGroup group;
    for (unsigned started = 1; started < threads; ++started) {
        if (!group.Start(work))
            break;
    }
    work();
}
