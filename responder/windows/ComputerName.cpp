/*
 * Returns the running computer's name from GetComputerNameW, ignoring its argument; on failure the
 * name is empty.
 */
#include <windows.h>

#include "ComputerName.h"

MachineName ComputerName(const WString&)
{
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size))
        return {WString(), "computer-name"};
    return {WString(name, size), "computer-name"};
}
