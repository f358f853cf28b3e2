// The scan engine: one per owner, holding the debug privilege and what a run found.
#pragma once

#include <windows.h>

#include <vector>

#include "DebugPrivilege.h"
#include "Interactive.h"
#include "ProcessCensus.h"
#include "WString.h"

class CVirusKiller {
public:
    explicit CVirusKiller(IInteractive* pInteractive);
    CVirusKiller(const CVirusKiller&) = delete;
    CVirusKiller& operator=(const CVirusKiller&) = delete;

    // Phase 1: clears both flags and collects every running lsass.exe.
    void FindLsassProcesses();
    // Phase 2: counterfeit lsass.exe processes, then threads injected into services.exe.
    // Its closing line says whether every act on what it found succeeded.
    void CleanLiveVirus();
    // Phase 3: the drivers directory sweep and quarantine.
    void CleanVirusFiles();
    // Sweeps one expanded directory (no trailing backslash), one level deep. False when a
    // file judged infected could be neither renamed nor deleted.
    bool ScanDirectory(const WString& directory);

    IInteractive* m_pInteractive;
    std::vector<ProcessEntry> m_processes;
    CDebugPrivilege m_debugPrivilege;
    bool m_bVirusFound;
    bool m_bVirusFileFound;

private:
    // The two halves of phase 2; they act and set m_bVirusFound, the phase writes its line.
    // False when a counterfeit could not be opened or terminated.
    bool KillCounterfeitLsass();
    // False when no census of services.exe could be taken; bRemoved is false when an act
    // on a worm module's threads failed.
    bool KillInjectedThreads(bool& bRemoved);
};

// The scan run: the three phases and the closing line. Every owner of an engine calls this;
// one that sweeps other drivers directories than the dialog gives their templates.
void RunScan(CVirusKiller& killer);
void RunScan(CVirusKiller& killer, const WCHAR* const* templates);
// Phase 3 over the directories of the templates (null-ended), with its closing line.
void CleanVirusFilesIn(CVirusKiller& killer, const WCHAR* const* templates);
