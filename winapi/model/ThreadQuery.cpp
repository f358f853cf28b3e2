// NtQueryInformationThread: the start address a thread was created with, as the system
// keeps it whatever its stack holds. Failures are NTSTATUS values; the last error is untouched.
#include "ThreadQuery.h"

#include <cstring>

#include "ProcessObjects.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;
using winmodel::detail::ThreadObject;
namespace detail = winmodel::detail;

namespace {

// THREAD_BASIC_INFORMATION: of it the model answers the client id alone.
struct ThreadBasics {
    LONG exitStatus;
    PVOID teb;
    HANDLE uniqueProcess;
    HANDLE uniqueThread;
    ULONG_PTR affinityMask;
    LONG priority;
    LONG basePriority;
};

LONG BasicInformation(const ThreadObject& object, PVOID information, ULONG length, ULONG* returnLength)
{
    if (length != sizeof(ThreadBasics))
        return detail::kStatusInfoLengthMismatch;
    if (!detail::Grants(object.access, THREAD_QUERY_INFORMATION))
        return detail::kStatusAccessDenied;
    if (information == nullptr)
        return detail::kStatusAccessViolation;
    ThreadBasics basics = {};
    basics.uniqueProcess = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(object.pid));
    basics.uniqueThread = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(object.tid));
    std::memcpy(information, &basics, sizeof(basics));
    if (returnLength != nullptr)
        *returnLength = sizeof(basics);
    return detail::kStatusSuccess;
}

} // namespace

extern "C" LONG WINAPI NtQueryInformationThread(HANDLE thread, int informationClass, PVOID information,
                                                ULONG informationLength, ULONG* returnLength)
{
    CallRecorder call(CallId::NtQueryInformationThread, thread, informationClass, information,
                      informationLength, returnLength);
    const ThreadObject* object = detail::Lookup<ThreadObject>(thread);
    if (call.Injected(object ? std::optional<DWORD>(object->pid) : std::nullopt))
        return call.Return(detail::kStatusAccessDenied);
    if (object == nullptr)
        return call.Return(detail::kStatusInvalidHandle);
    if (informationClass == detail::kThreadBasicInformation)
        return call.Return(BasicInformation(*object, information, informationLength, returnLength));
    if (informationClass != detail::kThreadQuerySetWin32StartAddress)
        return call.Return(detail::kStatusInvalidInfoClass); // the others are not modelled
    if (informationLength != sizeof(PVOID))
        return call.Return(detail::kStatusInfoLengthMismatch);
    if (!detail::Grants(object->access, THREAD_QUERY_INFORMATION))
        return call.Return(detail::kStatusAccessDenied);
    if (information == nullptr)
        return call.Return(detail::kStatusAccessViolation);
    winmodel::Process* owner = winmodel::FindProcess(object->pid);
    const winmodel::Thread* target = owner ? owner->FindThread(object->tid) : nullptr;
    if (target == nullptr)
        return call.Return(detail::kStatusInvalidHandle);
    // The query answers for a thread that has ended too: its object lives while a handle does.
    const PVOID start = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(target->start));
    std::memcpy(information, &start, sizeof(start));
    if (returnLength != nullptr)
        *returnLength = sizeof(start);
    return call.Return(detail::kStatusSuccess);
}
