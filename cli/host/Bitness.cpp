/*
 * There is no WOW64 outside Windows, so this always answers false.
 */
#include "Bitness.h"

bool RunsUnderWow64()
{
    return false;
}
