// The engine object and the scan run, phase by phase. The work of each phase lives in its
// own file; the lines that close the phases and the run are written here.
#include "VirusKiller.h"

#include "DriverFiles.h"
#include "EngineTexts.h"
#include "LiveVirus.h"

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
    for (const WCHAR* const* pattern = kDirectoryTemplates; *pattern != nullptr; ++pattern) {
        WString directory;
        if (ExpandDirectoryTemplate(*pattern, directory))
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
