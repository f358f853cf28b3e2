// The survey walks the machine as the scan run does: the same census, the same judgements
// and the same page walk over the thread blocks, with read access only.
#include "Survey.h"

#include "Handles.h"
#include "LiveVirus.h"
#include "ThreadBlocks.h"

namespace {

constexpr DWORD kProbeAccess = PROCESS_VM_READ | PROCESS_QUERY_INFORMATION;

void SurveyLsass(SurveyResult& result)
{
    std::vector<ProcessEntry> lsass;
    result.bLsassCensus = FindProcessesByName(lsass, kLsassName);
    bool genuineSeen = false;
    std::vector<CounterfeitLsass> counterfeits;
    for (const ProcessEntry& entry : lsass) {
        result.lsassProcessIds.push_back(entry.dwProcessId);
        ProcessEntry parent = {};
        const bool parentFound = GetProcessById(entry.dwParentProcessId, parent);
        switch (JudgeLsassParent(parentFound, parent.strExeName)) {
        case LsassParentVerdict::Counterfeit:
            counterfeits.push_back(
                {entry.dwProcessId, entry.dwParentProcessId, parentFound, parent.strExeName});
            break;
        case LsassParentVerdict::Genuine:
            genuineSeen = true;
            break;
        case LsassParentVerdict::Neither:
            break;
        }
    }
    // The run acts on counterfeits only when it has seen a genuine lsass.exe.
    if (genuineSeen)
        result.counterfeits = counterfeits;
}

// The threads of the process that started in the module; false when it can't be opened.
bool SurveyThreads(DWORD processId, const ModuleEntry& module, std::vector<InjectedThread>& threads)
{
    CKernelHandle process(::OpenProcess(kProbeAccess, FALSE, processId));
    if (!process.IsValid())
        return false;
    WalkThreadBlocks(process.Get(), processId, [&](DWORD threadId, DWORD start) {
        if (IsStartInRange(start, module.dwModuleBase, module.dwModuleSize))
            threads.push_back({processId, threadId, start, module});
        return true;
    });
    return true;
}

void SurveyServices(SurveyResult& result)
{
    std::vector<ProcessEntry> services;
    result.bServicesCensus = FindProcessesByName(services, kServicesName);
    for (const ProcessEntry& service : services) {
        result.servicesProcessIds.push_back(service.dwProcessId);
        for (const ModuleEntry& module : FindWormModules(service.dwProcessId)) {
            const bool probed = SurveyThreads(service.dwProcessId, module, result.injectedThreads);
            result.wormModules.push_back({service.dwProcessId, module, probed});
        }
    }
}

DriversDirectory SurveyDirectory(const WString& path)
{
    DriversDirectory directory = {path, false, {}};
    std::vector<DriverFile> files;
    directory.bListed = ListDriverFiles(path, files);
    for (const DriverFile& file : files)
        directory.files.push_back({file, JudgeVirusFile(file.strPath.c_str())});
    return directory;
}

bool AnyInfected(const std::vector<DriversDirectory>& directories)
{
    for (const DriversDirectory& directory : directories) {
        for (const JudgedFile& judged : directory.files) {
            if (judged.verdict == FileVerdict::Infected)
                return true;
        }
    }
    return false;
}

} // namespace

std::vector<WString> DriversDirectories()
{
    std::vector<WString> directories;
    for (const WCHAR* const* pattern = kDirectoryTemplates; *pattern != nullptr; ++pattern) {
        WString directory;
        if (ExpandDirectoryTemplate(*pattern, directory))
            directories.push_back(directory);
    }
    return directories;
}

bool ListDriverFiles(const WString& directory, std::vector<DriverFile>& files)
{
    const WString pattern = directory + TEXT("\\*");
    WIN32_FIND_DATAW record;
    CFindHandle search(::FindFirstFileW(pattern.c_str(), &record));
    if (!search.IsValid())
        return false;
    do {
        if (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const WString name(record.cFileName, BoundedLength(record.cFileName, MAX_PATH));
        const ULONGLONG size = (static_cast<ULONGLONG>(record.nFileSizeHigh) << 32) | record.nFileSizeLow;
        files.push_back({directory + TEXT("\\") + name, size});
    } while (::FindNextFileW(search.Get(), &record));
    return true;
}

SurveyResult SurveyMachine()
{
    SurveyResult result;
    SurveyLsass(result);
    SurveyServices(result);
    for (const WString& path : DriversDirectories())
        result.directories.push_back(SurveyDirectory(path));
    result.bLiveFound = !result.counterfeits.empty() || !result.wormModules.empty();
    result.bFilesFound = AnyInfected(result.directories);
    return result;
}
