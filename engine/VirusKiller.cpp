// The engine object and the scan run, phase by phase. Each phase acts through the one walk
// of its target; the lines that close the phases and the run are written here.
#include "VirusKiller.h"

#include "DriverVerdict.h"
#include "DriversDirectories.h"
#include "EngineTexts.h"
#include "FileQuarantine.h"
#include "InjectedThreads.h"
#include "LsassCensus.h"
#include "WormModules.h"

namespace {

// Every worm module met sets the flag, before its threads are looked at.
class CThreadRemoval : public IWormModuleVisitor {
public:
    explicit CThreadRemoval(bool& bVirusFound) : m_bVirusFound(bVirusFound) {}
    void OnServices(const ProcessEntry&) override {}
    void OnWormModule(const ProcessEntry& service, const ModuleEntry& module) override
    {
        m_bVirusFound = true;
        KillThreadsInRange(service.dwProcessId, module.dwModuleBase, module.dwModuleSize);
    }

private:
    bool& m_bVirusFound;
};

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
    ForEachDriversDirectory([this](const WString& directory) { ScanDirectory(directory); });
    if (m_bVirusFileFound)
        m_pInteractive->AppendLog(kFileLine);
}

void CVirusKiller::ScanDirectory(const WString& directory)
{
    WalkDriverFiles(directory, [this](const DriverFile& file) {
        const WCHAR* path = file.strPath.c_str();
        m_pInteractive->SetStatus(kScanningStatus, path);
        if (IsVirusFile(path)) {
            m_bVirusFileFound = true;
            QuarantineFile(path);
        }
    });
}

void CVirusKiller::KillCounterfeitLsass()
{
    // The flag is set for each counterfeit before its open, whatever comes of it.
    VisitCounterfeitLsass(m_processes, [this](const CounterfeitLsass& counterfeit) {
        m_bVirusFound = true;
        TerminateLsass(counterfeit.dwProcessId);
    });
}

bool CVirusKiller::KillInjectedThreads()
{
    CThreadRemoval removal(m_bVirusFound);
    return WalkWormModules(removal);
}

void RunScan(CVirusKiller& killer)
{
    killer.FindLsassProcesses();
    killer.CleanLiveVirus();
    killer.CleanVirusFiles();
    if (!killer.m_bVirusFound && !killer.m_bVirusFileFound)
        killer.m_pInteractive->AppendLog(kAllClearLine);
}
