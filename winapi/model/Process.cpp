// Opening, terminating and querying the processes of the modelled machine.
#include <windows.h>

#include "ProcessObjects.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;
using winmodel::detail::ProcessObject;

namespace {

// The current-process pseudo handle; the calling process itself is not modelled.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// Goes through the index and hides processes whose alive flag is cleared, so a terminated process
// cannot be opened again.
winmodel::Process* LiveProcess(DWORD pid)
{
    winmodel::Process* process = winmodel::FindProcess(pid);
    return process != nullptr && process->alive ? process : nullptr;
}

} // namespace

extern "C" {

HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    CallRecorder call(CallId::OpenProcess, desiredAccess, inheritHandle, processId);
    // Checked before any validation, so a planned failure fires even for a pid that the machine
    // does not hold.
    if (call.Injected(processId))
        return call.Fail<HANDLE>(nullptr, ERROR_ACCESS_DENIED);
    // The idle process (id 0) can't be opened; a process that has ended has left the system.
    winmodel::Process* process = processId == 0 ? nullptr : LiveProcess(processId);
    if (process == nullptr)
        return call.Fail<HANDLE>(nullptr, ERROR_INVALID_PARAMETER);
    // The test's openFails flag, an access bit outside the pre-Vista all-access mask on an older
    // machine, or a missing debug privilege for more than query access each give
    // ERROR_ACCESS_DENIED.
    if (process->openFails ||
        !winmodel::detail::IsAccessKnown(desiredAccess, winmodel::detail::kProcessAllAccessBeforeVista) ||
        winmodel::detail::LacksDebugPrivilege(*process, desiredAccess, winmodel::detail::kProcessQueryAccess))
        return call.Fail<HANDLE>(nullptr, ERROR_ACCESS_DENIED);

    // The handle records the pid and the access that was asked for. Later calls check their rights
    // against this access.
    auto object = std::make_unique<ProcessObject>();
    object->pid = processId;
    object->access = desiredAccess;
    return call.Return(winmodel::detail::NewHandle(std::move(object)));
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode)
{
    CallRecorder call(CallId::TerminateProcess, process, exitCode);
    const ProcessObject* object = winmodel::detail::Lookup<ProcessObject>(process);
    if (call.Injected(object ? std::optional<DWORD>(object->pid) : std::nullopt))
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    // Ending the caller itself would end the test run: refused as an invalid handle.
    if (object == nullptr || process == kCurrentProcess)
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    // Grants needs every wanted bit. A handle opened only for PROCESS_QUERY_INFORMATION (0x400)
    // lacks PROCESS_TERMINATE (0x1) and is refused.
    if (!winmodel::detail::Grants(object->access, PROCESS_TERMINATE))
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    // The process is found again by the pid stored in the handle, since the handle can outlive the
    // process's life.
    winmodel::Process* target = winmodel::FindProcess(object->pid);
    // A process that has already ended refuses a second termination, as on Windows.
    if (target == nullptr || !target->alive || target->terminateFails)
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);

    target->alive = false;
    target->exitCode = exitCode;
    // Only the threads still alive are ended, so a thread terminated earlier keeps its own exit
    // code.
    for (winmodel::Thread& thread : target->threads) {
        if (thread.alive)
            winmodel::detail::EndThread(*target, thread, exitCode);
    }
    return call.Return(TRUE);
}

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    CallRecorder call(CallId::GetExitCodeProcess, process, exitCode);
    const ProcessObject* object = winmodel::detail::Lookup<ProcessObject>(process);
    if (call.Injected(object ? std::optional<DWORD>(object->pid) : std::nullopt))
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    if (object == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    // Either query right is enough.
    if (!winmodel::detail::Grants(object->access, PROCESS_QUERY_INFORMATION) &&
        !winmodel::detail::Grants(object->access, PROCESS_QUERY_LIMITED_INFORMATION))
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    // Checked after the rights, so a null pointer with a query handle gives ERROR_NOACCESS, while
    // a handle without rights gives ERROR_ACCESS_DENIED first.
    if (exitCode == nullptr)
        return call.Fail(FALSE, ERROR_NOACCESS);
    // A live process gives STILL_ACTIVE (259), and a process terminated with code 5 gives 5. A
    // dead process with no code gives 0, and a pid no longer in the list gives STILL_ACTIVE.
    const winmodel::Process* target = winmodel::FindProcess(object->pid);
    *exitCode = target != nullptr && !target->alive ? target->exitCode.value_or(0) : STILL_ACTIVE;
    return call.Return(TRUE);
}
}
