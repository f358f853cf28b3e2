#include <windows.h>

#include <deque>

#include "Handles.h"
#include "Jobs.h"

namespace {

constexpr DWORD kLongestWaitMs = 10;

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

// A critical section, and a semaphore released once for each thread waiting. A waiter counts
// itself before it leaves the section, so a wake is not lost; but another waiter may take it,
// so that no wait lasts longer than a short pause: its caller then looks again.
struct Monitor::State {
    CRITICAL_SECTION section;
    CKernelHandle wakes{::CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr)};
    LONG waiting = 0;
};

Monitor::Monitor() : m_state(std::make_unique<State>())
{
    ::InitializeCriticalSection(&m_state->section);
}

Monitor::~Monitor()
{
    ::DeleteCriticalSection(&m_state->section);
}

void Monitor::Enter()
{
    ::EnterCriticalSection(&m_state->section);
}

void Monitor::Leave()
{
    ::LeaveCriticalSection(&m_state->section);
}

void Monitor::Wait()
{
    ++m_state->waiting;
    ::LeaveCriticalSection(&m_state->section);
    if (m_state->wakes.IsValid())
        ::WaitForSingleObject(m_state->wakes.Get(), kLongestWaitMs);
    else
        ::Sleep(1);
    ::EnterCriticalSection(&m_state->section);
}

void Monitor::NotifyAll()
{
    if (m_state->waiting > 0 && m_state->wakes.IsValid())
        ::ReleaseSemaphore(m_state->wakes.Get(), m_state->waiting, nullptr);
    m_state->waiting = 0;
}
