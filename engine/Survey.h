// What a scan run would act on, found by the same judgements and platform calls, without
// acting: nothing is terminated, renamed or deleted, and threads are opened for queries only.
// The live threads have two witnesses: the system's thread list with each thread's start
// address, and the run's own probe of the thread blocks.
#pragma once

#include <windows.h>

#include <vector>

#include "DriverVerdict.h"
#include "DriversDirectories.h"
#include "LsassCensus.h"
#include "ProcessCensus.h"
#include "WString.h"

// A module of services.exe that passes the worm's name test.
struct WormModule {
    DWORD dwProcessId;
    ModuleEntry module;
    bool bProbed;         // the process could be opened for reading its thread blocks
    DWORD dwProbeError;   // why not
    ULONG_PTR base;       // module.dwModuleBase at full width
    bool bListed;         // every thread of the process was listed and its start read
    WString strListError; // why not: the call and its error
};

// A thread of services.exe whose start lies in a worm module: the run would terminate it.
struct InjectedThread {
    DWORD dwProcessId;
    DWORD dwThreadId;
    DWORD dwStartAddress; // as the probe read it, or the low 32 bits of start
    ModuleEntry module;
    ULONG_PTR start = 0;       // at full width
    ULONG_PTR moduleBase = 0;  // at full width
    bool bSeenByList = false;  // the thread list's start address lies in the module
    bool bSeenByProbe = false; // the probe's start word does
};

struct JudgedFile {
    DriverFile file;
    FileVerdict verdict;
    DWORD dwCallError; // of the call that ended the verdict, JudgeVirusFile
};

struct DriversDirectory {
    WString strPath; // expanded, without a trailing backslash
    bool bListed;
    std::vector<JudgedFile> files;     // every file in it, in listing order
    DWORD dwListError = ERROR_SUCCESS; // why it could not be listed
};

// A services.exe whose modules could not be listed: whether the worm is in it is not known.
struct UnlistedServices {
    DWORD dwProcessId;
    DWORD dwError; // of the module snapshot
};

struct SurveyResult {
    bool bLsassCensus = false;                  // a process snapshot could be taken
    std::vector<DWORD> lsassProcessIds;         // every running lsass.exe
    std::vector<CounterfeitLsass> counterfeits; // those the run would terminate
    bool bServicesCensus = false;
    std::vector<DWORD> servicesProcessIds;
    std::vector<WormModule> wormModules;
    std::vector<UnlistedServices> unlistedServices;
    std::vector<InjectedThread> injectedThreads;
    std::vector<DriversDirectory> directories; // one per template that expands
    bool bLiveFound = false;                   // the run would set m_bVirusFound
    bool bFilesFound = false;                  // the run would set m_bVirusFileFound
};

SurveyResult SurveyMachine(const WCHAR* const* templates = kDirectoryTemplates);

// Whether start lies in the module of base and size, its upper end excluded: the thread list's
// rule, full width.
bool IsInModule(ULONG_PTR start, ULONG_PTR base, DWORD size);
