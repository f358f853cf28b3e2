#include "Findings.h"

#include <algorithm>

#include "FileDigest.h"
#include "FileQuarantine.h"

namespace {

bool Contains(const std::vector<DWORD>& ids, DWORD id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

const DriversDirectory* DirectoryOf(const SurveyResult& survey, const WString& path)
{
    for (const DriversDirectory& directory : survey.directories) {
        if (path.compare(0, directory.strPath.size() + 1, directory.strPath + TEXT("\\")) == 0)
            return &directory;
    }
    return nullptr;
}

bool Lists(const DriversDirectory& directory, const WString& path)
{
    return std::any_of(directory.files.begin(), directory.files.end(),
                       [&](const JudgedFile& judged) { return judged.file.strPath == path; });
}

Outcome LsassOutcome(const CounterfeitLsass& lsass, const SurveyResult& after)
{
    return after.bLsassCensus && !Contains(after.lsassProcessIds, lsass.dwProcessId) ? Outcome::Removed
                                                                                     : Outcome::Remains;
}

Outcome ThreadOutcome(const InjectedThread& thread, const SurveyResult& after)
{
    for (const InjectedThread& seen : after.injectedThreads) {
        if (seen.dwProcessId == thread.dwProcessId && seen.dwThreadId == thread.dwThreadId)
            return Outcome::Remains;
    }
    if (after.bServicesCensus && !Contains(after.servicesProcessIds, thread.dwProcessId))
        return Outcome::Removed; // the process itself has ended
    // Gone only if its module was probed again and the thread did not show.
    for (const WormModule& module : after.wormModules) {
        if (module.dwProcessId == thread.dwProcessId &&
            module.module.dwModuleBase == thread.module.dwModuleBase && module.bProbed)
            return Outcome::Removed;
    }
    return Outcome::Remains;
}

void SettleFile(Finding& finding, const SurveyResult& before, const SurveyResult& after)
{
    const WString& path = finding.file.strPath;
    const DriversDirectory* was = DirectoryOf(before, path);
    const DriversDirectory* now = DirectoryOf(after, path);
    if (was == nullptr || now == nullptr || !now->bListed || Lists(*now, path)) {
        finding.outcome = Outcome::Remains;
        return;
    }
    finding.outcome = Outcome::Removed;
    // The rename never replaces: a quarantine name that was already there means the file was deleted.
    const WString quarantine = QuarantineNameOf(path);
    if (Lists(*now, quarantine) && !Lists(*was, quarantine))
        finding.quarantinePath = quarantine;
}

} // namespace

std::vector<Finding> FindingsOf(const SurveyResult& before)
{
    std::vector<Finding> findings;
    for (const CounterfeitLsass& lsass : before.counterfeits) {
        Finding finding = {
            FindingKind::CounterfeitLsass, lsass, {}, {}, {}, Outcome::NotActed, {}, {}, {}, {}};
        findings.push_back(finding);
    }
    for (const InjectedThread& thread : before.injectedThreads) {
        Finding finding = {FindingKind::InjectedThread, {}, thread, {}, {},
                           Outcome::NotActed,           {}, {},     {}, {}};
        findings.push_back(finding);
    }
    for (const DriversDirectory& directory : before.directories) {
        for (const JudgedFile& judged : directory.files) {
            if (judged.verdict != FileVerdict::Infected)
                continue;
            Finding finding = {
                FindingKind::DriverFile, {}, {}, judged.file, Sha256OfFile(judged.file.strPath),
                Outcome::NotActed,       {}, {}, {},          {}};
            findings.push_back(finding);
        }
    }
    return findings;
}

void SettleOutcomes(std::vector<Finding>& findings, const SurveyResult& before, const SurveyResult& after)
{
    for (Finding& finding : findings) {
        switch (finding.kind) {
        case FindingKind::CounterfeitLsass:
            finding.outcome = LsassOutcome(finding.lsass, after);
            break;
        case FindingKind::InjectedThread:
            finding.outcome = ThreadOutcome(finding.thread, after);
            break;
        case FindingKind::DriverFile:
            SettleFile(finding, before, after);
            break;
        }
    }
}

bool AnyRemains(const std::vector<Finding>& findings)
{
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& finding) { return finding.outcome == Outcome::Remains; });
}
