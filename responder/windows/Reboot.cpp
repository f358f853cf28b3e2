#include <windows.h>

#include "Reboot.h"

// Kept in PendingFileRenameOperations; without MOVEFILE_REPLACE_EXISTING a file that takes
// the quarantine name before the boot is never replaced.
bool QueueRenameForReboot(const WString& from, const WString& to)
{
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}
