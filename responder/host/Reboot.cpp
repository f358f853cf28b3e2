#include <windows.h>

#include "Reboot.h"

// A rescue system does not boot the Windows it sweeps.
bool QueueRenameForReboot(const WString& /*from*/, const WString& /*to*/)
{
    ::SetLastError(ERROR_INVALID_FUNCTION);
    return false;
}
