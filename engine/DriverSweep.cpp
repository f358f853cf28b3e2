// Phase 3's work: the sweep of one directory and the quarantine of the worm's drivers.
#include <windows.h>

#include "DriverFiles.h"
#include "EngineTexts.h"
#include "Handles.h"
#include "VirusKiller.h"

namespace {
constexpr DWORD kExpansionBufferLength = 1024;
}

bool ExpandDirectoryTemplate(const WCHAR* pattern, WString& directory)
{
    WCHAR buffer[kExpansionBufferLength];
    buffer[kExpansionBufferLength - 1] = 0;
    const DWORD needed = ::ExpandEnvironmentStringsW(pattern, buffer, kExpansionBufferLength - 1);
    // An expansion that did not fit would name some other, truncated directory.
    if (needed == 0 || needed > kExpansionBufferLength - 1)
        return false;
    directory = buffer;
    return true;
}

void CVirusKiller::ScanDirectory(const WString& directory)
{
    const WString pattern = directory + TEXT("\\*");
    WIN32_FIND_DATAW record;
    CFindHandle search(::FindFirstFileW(pattern.c_str(), &record));
    if (!search.IsValid())
        return;
    do {
        // "." and ".." and every subdirectory: the sweep is one level deep.
        if (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const WString path =
            directory + TEXT("\\") + WString(record.cFileName, BoundedLength(record.cFileName, MAX_PATH));
        m_pInteractive->SetStatus(kScanningStatus, path.c_str());
        if (IsVirusFile(path.c_str())) {
            m_bVirusFileFound = true;
            QuarantineFile(path.c_str());
        }
    } while (::FindNextFileW(search.Get(), &record));
}

void QuarantineFile(const WCHAR* path)
{
    const WString target = WString(path) + kQuarantineSuffix;
    // Flags 0: an existing file of the quarantine name is never replaced.
    if (::MoveFileExW(path, target.c_str(), 0))
        return;
    ::DeleteFileW(path);
}
