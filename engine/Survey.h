// What a scan run would act on, found by the same judgements and platform calls, without
// acting: nothing is terminated, renamed or deleted, and no thread is opened.
#pragma once

#include <windows.h>

#include <vector>

#include "DriverFiles.h"
#include "DriversDirectories.h"
#include "LsassCensus.h"
#include "ProcessCensus.h"
#include "WideText.h"

// A module of services.exe that passes the worm's name test.
struct WormModule {
    DWORD dwProcessId;
    ModuleEntry module;
    bool bProbed; // the process could be opened for reading its thread blocks
};

// A thread of services.exe whose start lies in a worm module: the run would terminate it.
struct InjectedThread {
    DWORD dwProcessId;
    DWORD dwThreadId;
    DWORD dwStartAddress;
    ModuleEntry module;
};

struct JudgedFile {
    DriverFile file;
    FileVerdict verdict;
};

struct DriversDirectory {
    WString strPath; // expanded, without a trailing backslash
    bool bListed;
    std::vector<JudgedFile> files; // every file in it, in listing order
    DWORD dwListError = ERROR_SUCCESS; // why it could not be listed
};

struct SurveyResult {
    bool bLsassCensus = false;                  // a process snapshot could be taken
    std::vector<DWORD> lsassProcessIds;         // every running lsass.exe
    std::vector<CounterfeitLsass> counterfeits; // those the run would terminate
    bool bServicesCensus = false;
    std::vector<DWORD> servicesProcessIds;
    std::vector<WormModule> wormModules;
    std::vector<InjectedThread> injectedThreads;
    std::vector<DriversDirectory> directories; // one per template that expands
    bool bLiveFound = false;                   // the run would set m_bVirusFound
    bool bFilesFound = false;                  // the run would set m_bVirusFileFound
};

SurveyResult SurveyMachine();
