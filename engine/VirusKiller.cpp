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
    void OnModulesUnlisted(const ProcessEntry&) override {}
    void OnWormModule(const ProcessEntry& service, const ModuleEntry& module) override
    {
        m_bVirusFound = true;
        if (!KillThreadsInRange(service.dwProcessId, module.dwModuleBase, module.dwModuleSize))
            m_bFailed = true;
    }
    bool Failed() const { return m_bFailed; }

private:
    bool& m_bVirusFound;
    bool m_bFailed = false;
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
    const bool lsassRemoved = KillCounterfeitLsass();
    bool threadsRemoved = true;
    // No census of services.exe: phase 2 ends without its line, whatever the first half found.
    if (!KillInjectedThreads(threadsRemoved))
        return;
    if (m_bVirusFound)
        m_pInteractive->AppendLog(lsassRemoved && threadsRemoved ? kLiveVirusLine : kLiveVirusFailedLine);
}

void CVirusKiller::CleanVirusFiles()
{
    CleanVirusFilesIn(*this, kDirectoryTemplates);
}

bool CVirusKiller::ScanDirectory(const WString& directory)
{
    bool removed = true;
    WalkDriverFiles(directory, [&](const DriverFile& file) {
        const WCHAR* path = file.strPath.c_str();
        m_pInteractive->SetStatus(kScanningStatus, path);
        if (IsVirusFile(path)) {
            m_bVirusFileFound = true;
            if (!QuarantineFile(path))
                removed = false;
        }
    });
    return removed;
}

bool CVirusKiller::KillCounterfeitLsass()
{
    bool removed = true;
    // The flag is set for each counterfeit before its open, whatever comes of it.
    VisitCounterfeitLsass(m_processes, [&](const CounterfeitLsass& counterfeit) {
        m_bVirusFound = true;
        if (!TerminateLsass(counterfeit.dwProcessId))
            removed = false;
    });
    return removed;
}

bool CVirusKiller::KillInjectedThreads(bool& bRemoved)
{
    CThreadRemoval removal(m_bVirusFound);
    const bool listed = WalkWormModules(removal);
    bRemoved = !removal.Failed();
    return listed;
}

void CleanVirusFilesIn(CVirusKiller& killer, const WCHAR* const* templates)
{
    bool removed = true;
    ForEachDriversDirectory(
        [&](const WString& directory) { removed = killer.ScanDirectory(directory) && removed; }, templates);
    if (killer.m_bVirusFileFound)
        killer.m_pInteractive->AppendLog(removed ? kFileLine : kFileFailedLine);
}

void RunScan(CVirusKiller& killer)
{
    RunScan(killer, kDirectoryTemplates);
}

void RunScan(CVirusKiller& killer, const WCHAR* const* templates)
{
    killer.FindLsassProcesses();
    killer.CleanLiveVirus();
    CleanVirusFilesIn(killer, templates);
    if (!killer.m_bVirusFound && !killer.m_bVirusFileFound)
        killer.m_pInteractive->AppendLog(kAllClearLine);
}
