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

} // namespace

struct ThreadGroup::Threads {
    std::deque<CKernelHandle> running; // a deque never moves what it holds
};

ThreadGroup::ThreadGroup() : m_threads(std::make_unique<Threads>())
{
}

// Waits for each thread, then closes its handle.
ThreadGroup::~ThreadGroup()
{
    for (const CKernelHandle& thread : m_threads->running)
        ::WaitForSingleObject(thread.Get(), INFINITE);
}

bool ThreadGroup::Start(const std::function<void()>& work)
{
    const HANDLE thread =
        ::CreateThread(nullptr, 0, RunWork, const_cast<std::function<void()>*>(&work), 0, nullptr);
    if (thread == nullptr)
        return false;
    m_threads->running.emplace_back(thread);
    return true;
}

unsigned ProcessorCount()
{
    SYSTEM_INFO info = {};
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}
