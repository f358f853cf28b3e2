#include "VirusKiller.h"

namespace {
const WCHAR kAllClearLine[] = TEXT("扫描完成，本次扫描没有发现病毒！\r\n");
}

CVirusKiller::CVirusKiller(IInteractive* pInteractive)
    : m_pInteractive(pInteractive), m_processes(), m_debugPrivilege(), m_bVirusFound(false),
      m_bVirusFileFound(false)
{
}

void CVirusKiller::CleanLiveVirus()
{
    KillCounterfeitLsass();
    KillInjectedThreads();
}

void RunScan(CVirusKiller& killer)
{
    killer.FindLsassProcesses();
    killer.CleanLiveVirus();
    killer.CleanVirusFiles();
    if (!killer.m_bVirusFound && !killer.m_bVirusFileFound)
        killer.m_pInteractive->AppendLog(kAllClearLine);
}
