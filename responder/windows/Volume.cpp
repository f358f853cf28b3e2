#include <windows.h>

#include "Volume.h"

// Reports whether the volume holding directory is read-only. If either call fails, facts keep
// their defaults; the root found first, such as C:\, is what GetVolumeInformationW needs.
VolumeFacts VolumeOf(const WString& directory)
{
    VolumeFacts facts;
    WCHAR root[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (::GetVolumePathNameW(directory.c_str(), root, MAX_PATH) &&
        ::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
        facts.readOnly = (flags & FILE_READ_ONLY_VOLUME) != 0;
    return facts; // a running Windows is not hibernated
}
