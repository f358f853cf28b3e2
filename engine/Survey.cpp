// The survey walks the machine through the walks the scan run acts through: the same census,
// the same judgements and the same page walk over the thread blocks, with read access only;
// and it asks the system's thread list, which sees threads wherever their blocks lie.
#include "Survey.h"

#include "Format.h"
#include "Handles.h"
#include "ModuleBases.h"
#include "SurveyPrivilege.h"
#include "ThreadBlocks.h"
#include "ThreadList.h"
#include "WormModules.h"

#include <optional>

namespace {

constexpr DWORD kProbeAccess = PROCESS_VM_READ; // all that ReadProcessMemory needs

void SurveyLsass(SurveyResult& result)
{
    std::vector<ProcessEntry> lsass;
    result.bLsassCensus = FindProcessesByName(lsass, kLsassName);
    for (const ProcessEntry& entry : lsass)
        result.lsassProcessIds.push_back(entry.dwProcessId);
    VisitCounterfeitLsass(
        lsass, [&](const CounterfeitLsass& counterfeit) { result.counterfeits.push_back(counterfeit); });
}

// The sighting of a thread in a module, merged with what the other witness saw of it.
InjectedThread& Sighting(std::vector<InjectedThread>& threads, const WormModule& module, DWORD threadId)
{
    for (InjectedThread& thread : threads) {
        if (thread.dwProcessId == module.dwProcessId && thread.dwThreadId == threadId &&
            thread.moduleBase == module.base)
            return thread;
    }
    InjectedThread thread = {module.dwProcessId, threadId, 0, module.module};
    thread.moduleBase = module.base;
    threads.push_back(thread);
    return threads.back();
}

// The run's probe: the threads whose start word lies in the module, the upper end included.
void ProbeThreads(WormModule& module, std::vector<InjectedThread>& threads)
{
    CKernelHandle process(::OpenProcess(kProbeAccess, FALSE, module.dwProcessId));
    if (!process.IsValid()) {
        module.dwProbeError = ::GetLastError();
        return;
    }
    module.bProbed = true;
    WalkThreadBlocks(process.Get(), module.dwProcessId, [&](DWORD threadId, DWORD start) {
        if (IsStartInRange(start, module.module.dwModuleBase, module.module.dwModuleSize)) {
            InjectedThread& thread = Sighting(threads, module, threadId);
            thread.bSeenByProbe = true;
            if (!thread.bSeenByList) {
                thread.dwStartAddress = start;
                thread.start = start;
            }
        }
        return true;
    });
}

// The thread list: the threads of the process whose start address lies in the module.
void ListThreads(WormModule& module, const ThreadListing& listing, std::vector<InjectedThread>& threads)
{
    if (!listing.bTaken) {
        module.strListError = Format(TEXT("CreateToolhelp32Snapshot failed, error %u"), listing.dwError);
        return;
    }
    module.bListed = true;
    for (const auto& [processId, threadId] : listing.threads) {
        if (processId != module.dwProcessId)
            continue;
        const StartQuery query = QueryThreadStart(threadId);
        if (!query.bAnswered) {
            // One thread unread is enough to not vouch for the others.
            module.bListed = false;
            module.strListError =
                Format(TEXT("tid %u: %hs failed, error 0x%X"), threadId, query.szFailedCall, query.dwError);
            continue;
        }
        if (!IsInModule(query.start, module.base, module.module.dwModuleSize))
            continue;
        InjectedThread& thread = Sighting(threads, module, threadId);
        thread.bSeenByList = true;
        thread.start = query.start;
        thread.dwStartAddress = static_cast<DWORD>(query.start);
    }
}

class CServicesSurvey : public IWormModuleVisitor {
public:
    explicit CServicesSurvey(SurveyResult& result) : m_result(result) {}
    void OnServices(const ProcessEntry& service) override
    {
        m_result.servicesProcessIds.push_back(service.dwProcessId);
    }
    void OnModulesUnlisted(const ProcessEntry& service) override
    {
        m_result.unlistedServices.push_back({service.dwProcessId, ::GetLastError()});
    }
    void OnWormModule(const ProcessEntry& service, const ModuleEntry& module) override
    {
        WormModule found = {service.dwProcessId,
                            module,
                            false,
                            0,
                            FullModuleBase(service.dwProcessId, module.dwModuleBase),
                            false,
                            {}};
        ProbeThreads(found, m_result.injectedThreads);
        if (!m_listing)
            m_listing = ListSystemThreads(); // one list for the survey, taken when first needed
        ListThreads(found, *m_listing, m_result.injectedThreads);
        m_result.wormModules.push_back(found);
    }

private:
    SurveyResult& m_result;
    std::optional<ThreadListing> m_listing;
};

DriversDirectory SurveyDirectory(const WString& path)
{
    DriversDirectory directory = {path, false, {}};
    directory.bListed = WalkDriverFiles(path, [&](const DriverFile& file) {
        DWORD dwCallError = ERROR_SUCCESS;
        const FileVerdict verdict = JudgeVirusFile(file.strPath.c_str(), &dwCallError);
        directory.files.push_back({file, verdict, dwCallError});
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

bool IsInModule(ULONG_PTR start, ULONG_PTR base, DWORD size)
{
    return start >= base && start - base < size;
}

SurveyResult SurveyMachine(const WCHAR* const* templates)
{
    const CSurveyPrivilege privilege;
    SurveyResult result;
    SurveyLsass(result);
    CServicesSurvey services(result);
    result.bServicesCensus = WalkWormModules(services);
    ForEachDriversDirectory([&](const WString& path) { result.directories.push_back(SurveyDirectory(path)); },
                            templates);
    result.bLiveFound = !result.counterfeits.empty() || !result.wormModules.empty();
    result.bFilesFound = AnyInfected(result.directories);
    return result;
}
