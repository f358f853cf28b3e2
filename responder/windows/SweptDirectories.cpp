#include "SweptDirectories.h"

#include "DriversDirectories.h"

#ifdef _WIN64

namespace {

// 64-bit Windows loads drivers from the real System32\Drivers; a 32-bit worm that wrote to
// System32 left its files in SysWOW64\Drivers.
constexpr const WCHAR* kWithWow64Templates[] = {TEXT("%SystemRoot%\\System32\\Drivers"),
                                                TEXT("%SystemRoot%\\SysWOW64\\Drivers"), nullptr};

bool Wow64DriversExist()
{
    WString directory;
    if (!ExpandDirectoryTemplate(kWithWow64Templates[1], directory))
        return false;
    const DWORD attributes = ::GetFileAttributesW(directory.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

const WCHAR* const* SweptDirectoryTemplates()
{
    return Wow64DriversExist() ? kWithWow64Templates : kDirectoryTemplates;
}

#else

// A 32-bit program under WOW64 sees SysWOW64 through System32 already.
const WCHAR* const* SweptDirectoryTemplates()
{
    return kDirectoryTemplates;
}

#endif
