// The machine's state, and the test API that populates it.
#include "ModelState.h"

#include "CallRecorder.h"

namespace winmodel {

namespace detail {

ModelState& State()
{
    static ModelState state;
    return state;
}

} // namespace detail

void Reset()
{
    detail::ModelState& state = detail::State();
    state = detail::ModelState{};
    detail::ForgetHooks();
    // SeDebugPrivilege and two companions, as a full administrator token holds them.
    state.privileges = {
        {u"SeShutdownPrivilege", {19, 0}, false},
        {u"SeDebugPrivilege", {20, 0}, false},
        {u"SeChangeNotifyPrivilege", {23, 0}, true},
    };
    ::SetLastError(ERROR_SUCCESS);
}

Process& AddProcess(DWORD pid, DWORD ppid, const std::u16string& exe)
{
    Process process;
    process.pid = pid;
    process.ppid = ppid;
    process.exe = exe;
    std::vector<Process>& processes = detail::State().processes;
    processes.push_back(std::move(process));
    detail::IndexAddedProcess();
    return processes.back();
}

Process* FindProcess(DWORD pid)
{
    return detail::IndexedProcess(pid);
}

std::vector<Process>& Processes()
{
    // The caller may change the list as it likes: look-ups index it again.
    detail::InvalidateIndex();
    return detail::State().processes;
}

std::vector<Privilege>& TokenPrivileges()
{
    return detail::State().privileges;
}

void ReportStoredVersionLengths(bool on)
{
    detail::State().storedVersionLengths = on;
}

} // namespace winmodel
