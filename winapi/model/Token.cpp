// The process token and its privileges.
#include <windows.h>

#include "ModelCore.h"
#include "ProcessObjects.h"
#include "NameCompare.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;

namespace {

// Keeps the access mask passed to OpenProcessToken as given; AdjustTokenPrivileges fails with
// ERROR_ACCESS_DENIED when TOKEN_ADJUST_PRIVILEGES is not in it.
struct TokenObject : winmodel::detail::Object {
    DWORD access = 0;
};

// True only when the shared token list has an enabled entry named SeDebugPrivilege, in any ASCII
// case; a held but disabled entry counts as absent.
bool DebugPrivilegeEnabled()
{
    for (const winmodel::Privilege& privilege : winmodel::TokenPrivileges()) {
        if (privilege.enabled && EqualNoCaseAscii(privilege.name, WString(u"SeDebugPrivilege")))
            return true;
    }
    return false;
}

} // namespace

namespace winmodel::detail {

bool LacksDebugPrivilege(const Process& process, DWORD desiredAccess, DWORD queryAccess)
{
    // Refuses only when all three hold: the process is flagged needsDebugPrivilege, desiredAccess
    // asks for a bit outside queryAccess, and the debug privilege is not enabled. With queryAccess
    // 0x400, a request of 0x400 always passes, while 0x401 on a flagged process passes only once
    // SeDebugPrivilege is enabled.
    return process.needsDebugPrivilege && (desiredAccess & ~queryAccess) != 0 && !DebugPrivilegeEnabled();
}

} // namespace winmodel::detail

extern "C" {

HANDLE WINAPI GetCurrentProcess()
{
    CallRecorder call(CallId::GetCurrentProcess);
    // No object is made for the pseudo-handle -1, and OpenProcessToken accepts only this value.
    return call.Return(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)));
}

DWORD WINAPI GetCurrentProcessId()
{
    CallRecorder call(CallId::GetCurrentProcessId);
    // A fixed id that is not read from the modelled process list.
    return call.Return(static_cast<DWORD>(4000));
}

BOOL WINAPI LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid)
{
    // Null names are recorded as empty strings, and the injected fault is checked before the null
    // check, so an injected failure wins over a null argument.
    CallRecorder call(CallId::LookupPrivilegeValueW, systemName ? systemName : u"", name ? name : u"");
    if (call.Injected())
        return call.Fail(FALSE, ERROR_NO_SUCH_PRIVILEGE);
    if (name == nullptr || luid == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
    // Only privileges in the modelled token list are found, so a valid Windows privilege name the
    // token lacks fails with ERROR_NO_SUCH_PRIVILEGE; the first match supplies the LUID.
    for (const winmodel::Privilege& privilege : winmodel::TokenPrivileges()) {
        // Privilege names are matched without regard to ASCII case, as on Windows.
        if (EqualNoCaseAscii(privilege.name, WString(name))) {
            *luid = privilege.luid;
            return call.Return(TRUE);
        }
    }
    return call.Fail(FALSE, ERROR_NO_SUCH_PRIVILEGE);
}

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token)
{
    CallRecorder call(CallId::OpenProcessToken, process, desiredAccess);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    if (token == nullptr)
        return call.Fail(FALSE, ERROR_NOACCESS);
    // Only the calling process's own token is modelled.
    if (process != reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    // Each call makes a fresh object and handle, so two opens keep separate access masks.
    auto object = std::make_unique<TokenObject>();
    object->access = desiredAccess;
    *token = winmodel::detail::NewHandle(std::move(object));
    return call.Return(TRUE);
}

BOOL WINAPI AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState,
                                  DWORD bufferLength, PTOKEN_PRIVILEGES previousState, PDWORD returnLength)
{
    CallRecorder call(CallId::AdjustTokenPrivileges, token, disableAllPrivileges, newState, bufferLength,
                      previousState, returnLength);
    if (call.Injected())
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    TokenObject* object = winmodel::detail::Lookup<TokenObject>(token);
    if (object == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    if ((object->access & TOKEN_ADJUST_PRIVILEGES) == 0)
        return call.Fail(FALSE, ERROR_ACCESS_DENIED);
    if (previousState != nullptr)
        return call.Fail(FALSE, ERROR_INVALID_PARAMETER); // not modelled; the engine never asks

    std::vector<winmodel::Privilege>& privileges = winmodel::TokenPrivileges();
    // Every privilege is disabled and newState is ignored, even when it is null.
    if (disableAllPrivileges) {
        for (winmodel::Privilege& privilege : privileges)
            privilege.enabled = false;
        ::SetLastError(ERROR_SUCCESS);
        return call.Return(TRUE);
    }
    if (newState == nullptr)
        return call.Fail(FALSE, ERROR_INVALID_PARAMETER);

    // Each entry of newState sets every token privilege with the same LUID, enabled only if
    // SE_PRIVILEGE_ENABLED is among its attributes, so a later entry for the same LUID overrides
    // an earlier one. With one held and one unknown LUID, the held one still changes and the call
    // returns TRUE with ERROR_NOT_ALL_ASSIGNED; a PrivilegeCount of 0 leaves ERROR_SUCCESS.
    bool allAssigned = true;
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& wanted = newState->Privileges[i];
        bool held = false;
        for (winmodel::Privilege& privilege : privileges) {
            if (privilege.luid.LowPart == wanted.Luid.LowPart &&
                privilege.luid.HighPart == wanted.Luid.HighPart) {
                privilege.enabled = (wanted.Attributes & SE_PRIVILEGE_ENABLED) != 0;
                held = true;
            }
        }
        allAssigned = allAssigned && held;
    }
    // Success either way; a privilege the token does not hold is told by the last error.
    ::SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return call.Return(TRUE);
}
}
