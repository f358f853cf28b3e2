/*
 * Builds the run's findings from the survey taken before it, then judges each one against a later
 * survey of the machine. FindingsOf turns each counterfeit lsass, each injected thread, each worm
 * module whose threads could not be examined, and each infected driver file into a Finding.
 * SettleOutcomes then sets each outcome from the later survey, with one ListedPaths cache shared
 * by all the file findings. CreditRemovals compares those outcomes with a copy taken beforehand,
 * so outcomes must be settled before removals are credited.
 */
#include "Findings.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "FileDigest.h"
#include "Format.h"
#include "FileQuarantine.h"

namespace {

bool Contains(const std::vector<DWORD>& ids, DWORD id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

const DriversDirectory* DirectoryOf(const SurveyResult& survey, const WString& path)
{
    for (const DriversDirectory& directory : survey.directories) {
        // The path must start with the directory plus a backslash: with directory "C:\dr" and path
        // "C:\drivers\x.sys", the first six characters "C:\dri" differ from "C:\dr\", so no
        // sibling directory that shares a prefix is matched.
        if (path.compare(0, directory.strPath.size() + 1, directory.strPath + TEXT("\\")) == 0)
            return &directory;
    }
    return nullptr;
}

// The paths each surveyed directory lists, gathered once for all the findings: a removal of
// many files costs in proportion to their number.
class ListedPaths {
public:
    bool Lists(const DriversDirectory& directory, const WString& path)
    {
        std::unordered_set<WString>& paths = m_paths[&directory];
        // An empty set means this directory has not been gathered yet. A directory with no files
        // is gathered again on each call, which costs nothing.
        if (paths.empty()) {
            for (const JudgedFile& judged : directory.files)
                paths.insert(judged.file.strPath);
        }
        return paths.count(path) != 0;
    }

private:
    // Keyed by address, so an entry is valid only while the SurveyResult that owns the directory
    // lives. The before and after surveys can share one map because their directories have
    // different addresses.
    std::map<const DriversDirectory*, std::unordered_set<WString>> m_paths;
};

Outcome LsassOutcome(const CounterfeitLsass& lsass, const SurveyResult& after)
{
    // Without an lsass census in the later survey the process can't be shown gone, so it Remains
    // even if its pid is absent.
    return after.bLsassCensus && !Contains(after.lsassProcessIds, lsass.dwProcessId) ? Outcome::Removed
                                                                                     : Outcome::Remains;
}

Outcome ThreadOutcome(const InjectedThread& thread, const SurveyResult& after)
{
    for (const InjectedThread& seen : after.injectedThreads) {
        if (seen.dwProcessId == thread.dwProcessId && seen.dwThreadId == thread.dwThreadId)
            return Outcome::Remains;
    }
    // When the services census no longer lists the owning pid, the thread is counted gone without
    // checking the module evidence.
    if (after.bServicesCensus && !Contains(after.servicesProcessIds, thread.dwProcessId))
        return Outcome::Removed; // the process itself has ended
    // Gone only if a witness that would show it looked again: the thread list, or the probe
    // that saw it before.
    for (const WormModule& module : after.wormModules) {
        // Requires the same process and module base, and either a thread listing that now
        // succeeded or a probe that ran both times. A module examined only some other way proves
        // nothing.
        if (module.dwProcessId == thread.dwProcessId && module.base == thread.moduleBase &&
            (module.bListed || (module.bProbed && thread.bSeenByProbe)))
            return Outcome::Removed;
    }
    return Outcome::Remains;
}

// A module stays mapped after its threads end: only its process's end removes it.
Outcome ModuleOutcome(const WormModule& module, const SurveyResult& after)
{
    // Needs a services census: if none was taken, the module Remains even when its process is
    // gone.
    return after.bServicesCensus && !Contains(after.servicesProcessIds, module.dwProcessId)
               ? Outcome::Removed
               : Outcome::Remains;
}

// Why the survey could not vouch for the threads of the module; empty when it could.
WString Unexamined(const WormModule& module)
{
    WString reason;
    // Both failures can apply; they are joined with "; " in probe-then-list order.
    if (!module.bProbed)
        reason =
            Format(TEXT("can't open the process to read its thread blocks, error %u"), module.dwProbeError);
    if (!module.bListed) {
        if (!reason.empty())
            reason += TEXT("; ");
        reason += TEXT("can't list its threads: ") + module.strListError;
    }
    return reason;
}

void SettleFile(Finding& finding, const SurveyResult& before, const SurveyResult& after, ListedPaths& listed)
{
    const WString& path = finding.file.strPath;
    const DriversDirectory* was = DirectoryOf(before, path);
    const DriversDirectory* now = DirectoryOf(after, path);
    // Remains unless both surveys place the path in a directory and the later listing succeeded
    // without showing it. A failed listing can't prove the file is gone.
    if (was == nullptr || now == nullptr || !now->bListed || listed.Lists(*now, path)) {
        finding.outcome = Outcome::Remains;
        return;
    }
    finding.outcome = Outcome::Removed;
    // The rename never replaces: a quarantine name that was already there means the file was deleted.
    const WString quarantine = QuarantineNameOf(path);
    // If the quarantine name is listed only afterwards, the rename made it and it is recorded. If
    // it was already listed before, that file predates the run, so this file was deleted and no
    // quarantinePath is set.
    if (listed.Lists(*now, quarantine) && !listed.Lists(*was, quarantine))
        finding.quarantinePath = quarantine;
}

Finding FindingOf(FindingKind kind)
{
    Finding finding;
    finding.kind = kind;
    return finding;
}

} // namespace

std::vector<Finding> FindingsOf(const SurveyResult& before)
{
    std::vector<Finding> findings;
    for (const CounterfeitLsass& lsass : before.counterfeits) {
        findings.push_back(FindingOf(FindingKind::CounterfeitLsass));
        findings.back().lsass = lsass;
    }
    for (const InjectedThread& thread : before.injectedThreads) {
        findings.push_back(FindingOf(FindingKind::InjectedThread));
        findings.back().thread = thread;
    }
    for (const WormModule& module : before.wormModules) {
        // A module whose threads were fully examined yields no finding; only an unexamined one
        // does.
        const WString reason = Unexamined(module);
        if (reason.empty())
            continue;
        findings.push_back(FindingOf(FindingKind::WormModule));
        findings.back().module = module;
        findings.back().reason = reason;
    }
    for (const DriversDirectory& directory : before.directories) {
        for (const JudgedFile& judged : directory.files) {
            if (judged.verdict != FileVerdict::Infected)
                continue;
            findings.push_back(FindingOf(FindingKind::DriverFile));
            findings.back().file = judged.file;
            findings.back().sha256 = Sha256OfFile(judged.file.strPath);
        }
    }
    return findings;
}

void SettleOutcomes(std::vector<Finding>& findings, const SurveyResult& before, const SurveyResult& after)
{
    // One cache for every driver-file finding, so each directory's listing is turned into a set
    // once rather than once per file.
    ListedPaths listed;
    for (Finding& finding : findings) {
        switch (finding.kind) {
        case FindingKind::CounterfeitLsass:
            finding.outcome = LsassOutcome(finding.lsass, after);
            break;
        case FindingKind::InjectedThread:
            finding.outcome = ThreadOutcome(finding.thread, after);
            break;
        case FindingKind::DriverFile:
            SettleFile(finding, before, after, listed);
            break;
        case FindingKind::WormModule:
            finding.outcome = ModuleOutcome(finding.module, after);
            break;
        case FindingKind::QuarantinedFileService:
            // Its outcome is left exactly as it was.
            break; // the services' change settles it
        }
    }
}

void CreditRemovals(std::vector<Finding>& findings, const std::vector<Outcome>& earlier, RemovedBy by)
{
    for (size_t i = 0; i < findings.size(); ++i) {
        // With earlier {Removed, Remains} and now {Removed, Removed}, only index 1 is credited to
        // by, and index 0 keeps its earlier credit. Findings beyond the end of earlier count as
        // newly removed.
        if (findings[i].outcome == Outcome::Removed &&
            (i >= earlier.size() || earlier[i] != Outcome::Removed))
            findings[i].removedBy = by;
    }
}

bool AnyRemains(const std::vector<Finding>& findings)
{
    // Only Remains counts: NotActed and PendingReboot findings don't make this true.
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& finding) { return finding.outcome == Outcome::Remains; });
}
