// CloseHandle, over the handle table.
#include <windows.h>

#include "ModelCore.h"

using winmodel::detail::CallId;
using winmodel::detail::CallRecorder;

extern "C" {

BOOL WINAPI CloseHandle(HANDLE object)
{
    CallRecorder call(CallId::CloseHandle, object);
    const winmodel::detail::Object* target = winmodel::detail::FindObject(object);
    if (call.Injected(target ? target->OwnerProcessId() : std::nullopt))
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    // The current-process pseudo handle closes without effect, as on Windows; the engine
    // never means to close it, so the test sees it among the bad closes.
    if (object == INVALID_HANDLE_VALUE) {
        winmodel::detail::CloseObject(object, call.Current());
        return call.Return(TRUE);
    }
    if (!winmodel::detail::CloseObject(object, call.Current()))
        return call.Fail(FALSE, ERROR_INVALID_HANDLE);
    return call.Return(TRUE);
}
}
