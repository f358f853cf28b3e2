// Threads of the modelled machine: their environment blocks in their process's memory,
// opening and terminating them.
#include <windows.h>

#include "ProcessIndex.h"
#include "ProcessObjects.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;
using winmodel::detail::ThreadObject;

namespace {

// Fields of a 32-bit thread environment block, and where the start address lies.
constexpr DWORD kStackBaseOffset = 0x04;
constexpr DWORD kSelfOffset = 0x18;
constexpr DWORD kProcessIdOffset = 0x20;
constexpr DWORD kThreadIdOffset = 0x24;
// The start word lies 12 bytes under the stack base: with a stack base of 0x130000 it is written
// at 0x12FFF4.
constexpr DWORD kStartWordBelowStackBase = 12;

} // namespace

namespace winmodel {

// The block's fields are written into the process's memory before the thread is appended. After
// that, calls change only the copy kept in threads, not the memory.
Thread& Process::AddThread(const Thread& thread)
{
    WriteDword(thread.teb + kStackBaseOffset, thread.stackBase);
    WriteDword(thread.teb + kSelfOffset, thread.teb);
    WriteDword(thread.teb + kProcessIdOffset, pid);
    WriteDword(thread.teb + kThreadIdOffset, thread.tid);
    // stackWord, when set, takes the place of start, so a test can put a different value there
    // than the recorded start.
    WriteDword(thread.stackBase - kStartWordBelowStackBase, thread.stackWord.value_or(thread.start));
    threads.push_back(thread);
    // Indexed after push_back, so threads.size() - 1 is the new thread's position.
    detail::IndexAddedThread(*this);
    // The reference points into threads, so a later AddThread that reallocates invalidates it.
    return threads.back();
}

Thread* Process::FindThread(DWORD tid)
{
    // An engaged result, even one holding nullptr, is final for a process in the machine's list.
    // Only nullopt falls through to the walk below.
    if (const std::optional<Thread*> indexed = detail::IndexedThread(*this, tid))
        return *indexed;
    for (Thread& thread : threads) { // a process outside the machine's list
        if (thread.tid == tid)
            return &thread;
    }
    return nullptr;
}

namespace detail {

Thread* FindLiveThread(DWORD tid, Process** owner)
{
    return IndexedLiveThread(tid, owner);
}

void EndThread(Process& process, Thread& thread, DWORD exitCode)
{
    // Masking with ~(kPageSize - 1) rounds the block's address down to a multiple of kPageSize
    // when that size is a power of two, so the page holding the block is the one erased.
    thread.alive = false;
    thread.exitCode = exitCode;
    // The system frees a thread's environment block when the thread ends; its stack stays.
    process.pages.erase(thread.teb & ~(kPageSize - 1));
}

} // namespace detail
} // namespace winmodel

extern "C" {

HANDLE WINAPI OpenThread(DWORD desiredAccess, BOOL inheritHandle, DWORD threadId)
{
    winmodel::Process* owner = nullptr;
    // The thread is found before the recorder is built, so Injected can match a failure bound to a
    // pid against the thread's owner.
    winmodel::Thread* thread = winmodel::detail::FindLiveThread(threadId, &owner);
    CallRecorder call(CallId::OpenThread, desiredAccess, inheritHandle, threadId);
    if (call.Injected(owner ? std::optional<DWORD>(owner->pid) : std::nullopt))
        return call.Fail<HANDLE>(nullptr, ERROR_ACCESS_DENIED);
    // An unknown tid, a dead thread, or a thread found only in dead processes gives
    // ERROR_INVALID_PARAMETER.
    if (thread == nullptr)
        return call.Fail<HANDLE>(nullptr, ERROR_INVALID_PARAMETER);
    if (thread->openFails ||
        !winmodel::detail::IsAccessKnown(desiredAccess, winmodel::detail::kThreadAllAccessBeforeVista) ||
        winmodel::detail::LacksDebugPrivilege(*owner, desiredAccess, winmodel::detail::kThreadQueryAccess))
        return call.Fail<HANDLE>(nullptr, ERROR_ACCESS_DENIED);

    // The handle keeps the pid and tid, so TerminateThread can find the thread again through
    // FindProcess and FindThread.
    auto object = std::make_unique<ThreadObject>();
    object->pid = owner->pid;
    object->tid = threadId;
    object->access = desiredAccess;
    return call.Return(winmodel::detail::NewHandle(std::move(object)));
}

BOOL WINAPI TerminateThread(HANDLE thread, DWORD exitCode)
{
    CallRecorder call(CallId::TerminateThread, thread, exitCode);
    const ThreadObject* object = winmodel::detail::Lookup<ThreadObject>(thread);
    if (call.Injected(object ? std::optional<DWORD>(object->pid) : std::nullopt))
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    if (object == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    if (!winmodel::detail::Grants(object->access, THREAD_TERMINATE))
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    // The thread is found from its ids on each call. If the owner has left the list or the tid is
    // no longer found, the check below fails the call with ERROR_ACCESS_DENIED.
    winmodel::Process* owner = winmodel::FindProcess(object->pid);
    winmodel::Thread* target = owner ? owner->FindThread(object->tid) : nullptr;
    // A thread that has already ended refuses a second termination.
    if (target == nullptr || !target->alive || target->terminateFails)
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);

    // Clears alive and frees the block's page in the owner's memory, which is why a later
    // termination is refused.
    winmodel::detail::EndThread(*owner, *target, exitCode);
    return call.Return(TRUE);
}
}
