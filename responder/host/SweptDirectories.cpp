#include "SweptDirectories.h"

#include "DriversDirectories.h"

// The dialog's: an offline disk is swept where the 32-bit release sweeps.
const WCHAR* const* SweptDirectoryTemplates()
{
    return kDirectoryTemplates;
}
