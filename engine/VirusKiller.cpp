// The engine object and the scan run, phase by phase. The work of each phase lives in its
// own file; the lines that close the phases and the run are written here.
#include "VirusKiller.h"

#include "EngineTexts.h"

namespace {

const WCHAR kLsassName[] = TEXT("lsass.exe");

const WCHAR* const kDirectoryTemplates[] = {TEXT("%SystemRoot%\\System32\\Drivers"), nullptr};
constexpr DWORD kExpansionBufferLength = 1024;

} // namespace

CVirusKiller::CVirusKiller(IInteractive* pInteractive)
    : m_pInteractive(pInteractive), m_processes(), m_debugPrivilege(), m_bVirusFound(false),
      m_bVirusFileFound(false)
{
}

void CVirusKiller::FindLsassProcesses()
{
    m_bVirusFound = false;
    m_bVirusFileFound = false;
    m_processes.clear();
    FindProcessesByName(m_processes, kLsassName);
}

void CVirusKiller::CleanLiveVirus()
{
    KillCounterfeitLsass();
    // No census of services.exe: phase 2 ends without its line, whatever the first half found.
    if (!KillInjectedThreads())
        return;
    if (m_bVirusFound)
        m_pInteractive->AppendLog(kLiveVirusLine);
}

void CVirusKiller::CleanVirusFiles()
{
    WCHAR directory[kExpansionBufferLength];
    directory[kExpansionBufferLength - 1] = 0;
    for (const WCHAR* const* pattern = kDirectoryTemplates; *pattern != nullptr; ++pattern) {
        const DWORD needed = ::ExpandEnvironmentStringsW(*pattern, directory, kExpansionBufferLength - 1);
        // An expansion that did not fit would name some other, truncated directory.
        if (needed == 0 || needed > kExpansionBufferLength - 1)
            continue;
        ScanDirectory(directory);
    }
    if (m_bVirusFileFound)
        m_pInteractive->AppendLog(kFileLine);
}

void RunScan(CVirusKiller& killer)
{
    killer.FindLsassProcesses();
    killer.CleanLiveVirus();
    killer.CleanVirusFiles();
    if (!killer.m_bVirusFound && !killer.m_bVirusFileFound)
        killer.m_pInteractive->AppendLog(kAllClearLine);
}
