// The survey walks the machine through the walks the scan run acts through: the same census,
// the same judgements and the same page walk over the thread blocks, with read access only.
#include "Survey.h"

#include "Handles.h"
#include "ThreadBlocks.h"
#include "WormModules.h"

namespace {

constexpr DWORD kProbeAccess = PROCESS_VM_READ | PROCESS_QUERY_INFORMATION;

void SurveyLsass(SurveyResult& result)
{
    std::vector<ProcessEntry> lsass;
    result.bLsassCensus = FindProcessesByName(lsass, kLsassName);
    for (const ProcessEntry& entry : lsass)
        result.lsassProcessIds.push_back(entry.dwProcessId);
    VisitCounterfeitLsass(
        lsass, [&](const CounterfeitLsass& counterfeit) { result.counterfeits.push_back(counterfeit); });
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

class CServicesSurvey : public IWormModuleVisitor {
public:
    explicit CServicesSurvey(SurveyResult& result) : m_result(result) {}
    void OnServices(const ProcessEntry& service) override
    {
        m_result.servicesProcessIds.push_back(service.dwProcessId);
    }
    void OnWormModule(const ProcessEntry& service, const ModuleEntry& module) override
    {
        const bool probed = SurveyThreads(service.dwProcessId, module, m_result.injectedThreads);
        m_result.wormModules.push_back({service.dwProcessId, module, probed});
    }

private:
    SurveyResult& m_result;
};

DriversDirectory SurveyDirectory(const WString& path)
{
    DriversDirectory directory = {path, false, {}};
    directory.bListed = WalkDriverFiles(path, [&](const DriverFile& file) {
        directory.files.push_back({file, JudgeVirusFile(file.strPath.c_str())});
    });
    if (!directory.bListed)
        directory.dwListError = ::GetLastError();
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

SurveyResult SurveyMachine()
{
    SurveyResult result;
    SurveyLsass(result);
    CServicesSurvey services(result);
    result.bServicesCensus = WalkWormModules(services);
    ForEachDriversDirectory(
        [&](const WString& path) { result.directories.push_back(SurveyDirectory(path)); });
    result.bLiveFound = !result.counterfeits.empty() || !result.wormModules.empty();
    result.bFilesFound = AnyInfected(result.directories);
    return result;
}
