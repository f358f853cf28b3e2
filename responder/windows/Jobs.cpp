#include <windows.h>

#include <deque>

#include "Handles.h"
#include "Jobs.h"

namespace {

DWORD WINAPI RunWork(LPVOID parameter)
{
    (*static_cast<const std::function<void()>*>(parameter))();
    return 0;
}

// Waits for its threads however the caller leaves (they use the caller's work), then
// closes their handles.
class CThreadGroup {
public:
    CThreadGroup() = default;
    ~CThreadGroup()
    {
        for (const CKernelHandle& thread : m_threads)
            ::WaitForSingleObject(thread.Get(), INFINITE);
    }
    CThreadGroup(const CThreadGroup&) = delete;
    CThreadGroup& operator=(const CThreadGroup&) = delete;

    bool Start(const std::function<void()>& work)
    {
        const HANDLE thread =
            ::CreateThread(nullptr, 0, RunWork, const_cast<std::function<void()>*>(&work), 0, nullptr);
        if (thread == nullptr)
            return false;
        m_threads.emplace_back(thread);
        return true;
    }

private:
    std::deque<CKernelHandle> m_threads; // a deque never moves what it holds
};

} // namespace

unsigned ProcessorCount()
{
    SYSTEM_INFO info = {};
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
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
