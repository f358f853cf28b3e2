// The calling thread's last error, as each call of the layer leaves it.
#include <windows.h>

namespace {

thread_local DWORD g_lastError = ERROR_SUCCESS;

} // namespace

extern "C" {

DWORD WINAPI GetLastError()
{
    return g_lastError;
}

void WINAPI SetLastError(DWORD errorCode)
{
    g_lastError = errorCode;
}
}
