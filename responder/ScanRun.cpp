/*
 * Carries out one scan command: it checks the report target, surveys the machine, acts on what it
 * found unless it only detects, then writes the report, the outcome lines and the summary, and
 * settles the exit code. Run is the core: it takes a survey before acting, runs the engine through
 * a RunRecord, and surveys again to settle each finding's outcome. It then retries what remains,
 * handles the services of quarantined files and checks the boot. Run fills RunFacts and the
 * findings vector, and BuildReport, ShowOutcome and RunSummaryOf read them afterwards. ExitCodeOf
 * gives the first exit code, which can later become kExitRemains when services failed, or
 * kExitUnrecorded when the report or log could not be written.
 */
#include "ScanRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "BootSafety.h"
#include "ExitCodes.h"
#include "FileProblem.h"
#include "FindingLines.h"
#include "FollowUp.h"
#include "Format.h"
#include "RecordFile.h"
#include "Machine.h"
#include "Removal.h"
#include "Report.h"
#include "RunSummary.h"
#include "ServiceFindings.h"
#include "ShownPath.h"
#include "ShownText.h"
#include "SweptDirectories.h"
#include "System.h"
#include "Utf8.h"
#include "VirusKiller.h"

namespace {

// A run that could not look at the drivers directory must not end as if it were clean.
bool CanScanDirectories(const SurveyResult& survey, RunLog& runLog, Output& output)
{
    // problem stays empty only when at least one directory exists and every one was listed. When
    // several fail, the last failure's problem is the one said.
    WString problem;
    if (survey.directories.empty())
        problem = TEXT("the drivers directory can't be found: %SystemRoot% does not expand");
    for (const DriversDirectory& directory : survey.directories) {
        if (!directory.bListed)
            problem = ListingProblem(directory.strPath, directory.dwListError);
    }
    if (problem.empty())
        return true;
    runLog.Write("error", problem);
    output.Problem(problem);
    return false;
}

// A removal's own lines go to the log and the report; the front end shows its status as it
// goes and, once it is over, what the machine shows.
class StatusOnly : public RunView {
public:
    explicit StatusOnly(RunView* view) : m_view(view) {}
    void ShowLog(const std::vector<WString>&) override {}
    void ShowStatus(const WString& status) override
    {
        // With a null inner view, status is dropped as well and the run is only recorded.
        if (m_view != nullptr)
            m_view->ShowStatus(status);
    }

private:
    RunView* m_view;
};

size_t FilesJudged(const SurveyResult& survey)
{
    // Counted from the first survey, so it covers every drivers directory before anything was
    // removed.
    size_t judged = 0;
    for (const DriversDirectory& directory : survey.directories)
        judged += directory.files.size();
    return judged;
}

// After a removal: the all-clear line alone when nothing was found and every file read;
// else a line per finding and the closing line.
void ShowOutcome(const RunFacts& facts, const std::vector<Finding>& findings, int exitCode,
                 unsigned elapsedMs, Output& output)
{
    // A run stopped at the directory check has already said its problem, so nothing more is shown.
    if (!facts.scanned)
        return;
    // On a clean run the engine's own logged lines are shown as they stand, in place of finding
    // lines and the closing line.
    if (exitCode == kExitClean && findings.empty()) {
        for (const WString& line : facts.log)
            output.Line(line);
        return;
    }
    for (const Finding& finding : findings)
        output.Line(FindingLine(finding));
    output.Line(ClosingLine(facts, findings, elapsedMs));
    // A tree with no hive at all has no services to check: its report says so.
    if (facts.bootCheck && !facts.bootCheck->missing)
        output.Line(BootCheckLine(*facts.bootCheck));
}

// Said once, before the run acts: on a read-only volume every quarantine fails.
void SayReadOnlyVolumes(const SurveyResult& survey, RunLog& runLog, Output& output)
{
    for (const DriversDirectory& directory : survey.directories) {
        // Each directory's volume is judged on its own; a writable one gives empty advice and is
        // passed over.
        const WString advice = ReadOnlyAdvice(VolumeOf(directory.strPath), directory.strPath);
        if (advice.empty())
            continue;
        runLog.Write("warning", advice);
        output.Problem(advice);
    }
}

// The survey's findings as log lines, and the worm modules that explain a live find.
void LogDetections(const SurveyResult& survey, const std::vector<Finding>& findings, IInteractive& reporter)
{
    for (const WormModule& module : survey.wormModules) {
        reporter.AppendLog(TEXT("worm module: pid %u, %s at 0x%08llX, 0x%X bytes\r\n"), module.dwProcessId,
                           module.module.strModuleName.c_str(), static_cast<unsigned long long>(module.base),
                           module.module.dwModuleSize);
    }
    for (const Finding& finding : findings)
        reporter.AppendLog(TEXT("%s\r\n"), DescribeFinding(finding).c_str());
    // "nothing found" needs all three to be empty: neither survey flag set and no finding.
    if (!survey.bLiveFound && !survey.bFilesFound && findings.empty())
        reporter.AppendLog(TEXT("nothing found\r\n"));
}

void WarnOfRemains(const std::vector<Finding>& findings, RunLog& runLog, Output& output)
{
    for (const Finding& finding : findings) {
        // Only Remains is warned of; Removed, NotActed and PendingReboot pass without a line.
        if (finding.outcome != Outcome::Remains)
            continue;
        const WString message = TEXT("still on the machine: ") + DescribeFinding(finding);
        runLog.Write("remains", message);
        output.Problem(message);
    }
}

// Each file that could not be read, said once; the run is then not clean.
void WarnOfUnreadable(const std::vector<UnreadableFile>& unreadable, RunLog& runLog, Output& output)
{
    for (const UnreadableFile& file : unreadable) {
        const WString message = TEXT("can't read ") + EscapeName(ShownPath(file.path)) + TEXT(": ") +
                                FromUtf8(file.problem.phrase);
        runLog.Write("unreadable", message);
        output.Problem(message);
    }
}

// The services of each quarantined file disabled, or with --keep-services the warning of what
// the next boot does. False when a service that should be disabled is still enabled.
bool ActOnServices(const ScanRequest& request, const WString& servicesError, std::vector<Finding>& findings,
                   RunLog& runLog, Output& output)
{
    // With keepServices nothing is disabled, so this step cannot fail; it only warns what the next
    // boot does.
    if (request.keepServices) {
        WarnOfBootServices(findings, runLog, output);
        return true;
    }
    // Only findings with a quarantine target need their services handled; with none, a services
    // error does not matter here.
    const bool anyQuarantined = std::any_of(findings.begin(), findings.end(), [](const Finding& finding) {
        return QuarantineTargetOf(finding).has_value();
    });
    // A services error counts as harmless only when the tree's services are missing altogether; it
    // is then logged as a warning and not shown as a problem.
    if (anyQuarantined && !servicesError.empty() && ServicesAreMissing(request.systemRoot)) {
        // A tree that is no whole Windows directory: the report's servicesError says so.
        runLog.Write("warning", servicesError + TEXT(": no service of the quarantined files was looked at"));
        return true;
    }
    // Any other services error with a quarantined file means the services could not be disabled,
    // so the step fails.
    if (anyQuarantined && !servicesError.empty()) {
        const WString message = TEXT("can't disable the services of the quarantined files: ") + servicesError;
        runLog.Write("error", message);
        output.Problem(message);
        return false;
    }
    // When disabling fails, the boot files are put back before returning false; Run's
    // servicesFailed then turns a kExitFound into kExitRemains.
    if (DisableServices(findings, request.systemRoot, runLog, output))
        return true;
    PutBackBootFiles(findings, runLog, output);
    return false;
}

// A services.exe whose modules no one could list may hold the worm: said on output and in the log.
void SayUnlistedServices(const std::vector<UnlistedServices>& unlisted, RunLog& runLog, Output& output)
{
    for (const UnlistedServices& service : unlisted) {
        const WString line = Format(TEXT("services.exe, pid %u, not looked at: "), service.dwProcessId) +
                             UnlistedReason(service) + TEXT("; whether the worm runs in it is not known");
        runLog.Write("unexamined", line);
        output.Problem(line);
    }
}

int ExitCodeOf(const RunFacts& facts, const std::vector<Finding>& findings)
{
    const bool found = facts.liveFound || facts.filesFound || !findings.empty();
    // A services.exe no one could look into may hold the worm: the live check did not happen.
    const bool unexamined = !facts.unlistedServices.empty();
    if (!found)
        return facts.unreadable.empty() && !unexamined ? kExitClean : kExitUsage;
    if (facts.detectOnly)
        return kExitFound;
    if (AnyRemains(findings) || unexamined)
        return kExitRemains;
    const bool reboot = std::any_of(findings.begin(), findings.end(), [](const Finding& finding) {
        return finding.outcome == Outcome::PendingReboot;
    });
    return reboot ? kExitReboot : kExitFound;
}

// Runs the survey (and with it the scan), filling facts and findings; the exit status.
int Run(const ScanRequest& request, RunLog& runLog, RunView* view, Output& output, RunFacts& facts,
        std::vector<Finding>& findings)
{
    // The first survey is the baseline: findings, unreadable files and unlisted services all come
    // from it, and the later survey and retries compare against it.
    const SurveyResult before = SurveyInItsPhase();
    if (!CanScanDirectories(before, runLog, output))
        return kExitUsage;
    // scanned is set only past the directory check, so ShowOutcome and RunSummaryOf can tell a run
    // that never looked.
    facts.scanned = true;
    facts.filesJudged = FilesJudged(before);
    findings = FindingsOf(before);
    facts.unreadable = UnreadableFiles(before);
    WarnOfUnreadable(facts.unreadable, runLog, output);
    // AttachServices reports failure through servicesError and not through a return value; an
    // empty string means the services were read.
    AttachServices(findings, request.systemRoot, facts.servicesError);
    if (!facts.servicesError.empty())
        runLog.Write("services", facts.servicesError);
    bool servicesFailed = false;
    facts.unlistedServices = before.unlistedServices;
    SayUnlistedServices(facts.unlistedServices, runLog, output);
    if (!facts.detectOnly)
        SayReadOnlyVolumes(before, runLog, output);

    StatusOnly statusOnly(view);
    // In detect mode the view sees every log line. When removing, StatusOnly passes only the
    // status on, and the engine's lines still go to the record and the run log.
    RunRecord record(runLog, facts.detectOnly ? view : &statusOnly);
    if (facts.detectOnly) {
        LogDetections(before, findings, record);
        facts.liveFound = before.bLiveFound;
        facts.filesFound = before.bFilesFound;
    } else {
        BootFileHolds holds;
        // Unless keepServices is set, boot files are held through the engine run and released only
        // after the retries.
        if (!request.keepServices)
            holds.HoldBootFiles(findings, request.systemRoot, runLog, output);
        {
            // The killer lives in its own block, so it is destroyed before the second survey is
            // taken.
            CVirusKiller killer(&record);
            RunScan(killer, SweptDirectoryTemplates());
            facts.liveFound = killer.m_bVirusFound;
            facts.filesFound = killer.m_bVirusFileFound;
        }
        // The survey after the engine decides which findings the engine removed; those are then
        // credited to the scan run.
        const SurveyResult afterRun = SurveyInItsPhase();
        SettleOutcomes(findings, before, afterRun);
        CreditRemovals(findings, {}, RemovedBy::ScanRun);
        // Unless scanRunOnly is set, the follow-up and the second rename-or-delete attempt work on
        // what the engine left.
        if (!request.scanRunOnly) {
            FollowUp(findings, before, afterRun, runLog);
            TryRemainsAgain(findings, before, runLog, output);
        }
        // Holds are released before services are acted on and before the deferred quarantine of
        // the files they held.
        holds.Release();
        if (!ActOnServices(request, facts.servicesError, findings, runLog, output))
            servicesFailed = true;
        QuarantineAfterServices(findings, before, runLog, output);
        SettleServiceFindings(findings, !request.keepServices);
        WarnOfRemains(findings, runLog, output);
        // The boot check comes after every removal, so it sees the tree as the next boot will;
        // SayBootCheck returning true also sets servicesFailed.
        facts.bootCheck = CheckBoot(request.systemRoot);
        if (SayBootCheck(*facts.bootCheck, findings, runLog, output))
            servicesFailed = true;
    }
    facts.log = record.Lines();
    facts.status = record.ReportStatus();
    const int exitCode = ExitCodeOf(facts, findings);
    // A services failure changes only a full removal: kExitFound becomes kExitRemains, while the
    // remains, reboot, clean and usage codes stand.
    return servicesFailed && exitCode == kExitFound ? kExitRemains : exitCode;
}

// Into the file, or onto the record stream when there is none.
bool WriteReport(ReportFile* file, const nlohmann::ordered_json& report, Output& output)
{
    // dump() without an indent puts the whole report on one line; the file gets a trailing newline
    // here, and the record stream gets none.
    const std::string text = report.dump();
    if (file == nullptr) {
        output.Record(FromUtf8(text));
        return true;
    }
    return file->Commit(text + "\n");
}

} // namespace

// Tells people what the run would have exited with, because the exit code itself has become
// kExitUnrecorded.
WString RunEnding(int exitCode)
{
    switch (exitCode) {
    case kExitFound:
        return TEXT("the run found, and removed, what it names above (else exit 1)");
    case kExitRemains:
        return TEXT("the run found, and something remains, as named above (else exit 3)");
    case kExitReboot:
        return TEXT("the run found, and a file goes at the next boot, as named above (else exit 4)");
    default:
        return Format(TEXT("the run itself ended with exit %d"), exitCode);
    }
}

int LogChecked(const RunLog& runLog, int exitCode, Output& output)
{
    // A log that wrote cleanly leaves the code as is. An exit already kExitUnrecorded is kept as
    // well, so after a report failure the log failure goes unsaid.
    if (!runLog.Failed() || exitCode == kExitUnrecorded)
        return exitCode;
    output.Problem(TEXT("can't write the log ") + EscapeName(runLog.Path()) + TEXT(": ") + runLog.Failure() +
                   TEXT("; ") + RunEnding(exitCode));
    return kExitUnrecorded;
}

int ScanCommand(const ScanRequest& request, RunLog& runLog, RunView* view, Output& output)
{
    const ReportTarget& target = request.report;
    std::unique_ptr<ReportFile> reportFile;
    // The report file is created before the run, so a path that can't be written ends in
    // kExitUsage before anything on the machine changes.
    if (target.kind == ReportTarget::Kind::File) {
        reportFile = std::make_unique<ReportFile>();
        if (!reportFile->Create(target.path)) {
            output.Problem(TEXT("can't write the report ") + EscapeName(target.path) + TEXT(": ") +
                           LastSystemError());
            return kExitUsage;
        }
        // The check uses the file's partial path once it exists, and refuses a report placed in a
        // drivers directory the run acts on.
        if (IsInDriversDirectory(reportFile->PartialPath())) {
            output.Problem(
                TEXT("the report ") + EscapeName(target.path) +
                TEXT(" would lie in the drivers directory that the run acts on: give another path"));
            return kExitUsage;
        }
    }

    // Elapsed time uses the steady clock, which wall-clock changes do not move; the start and
    // finish times are UTC text for the report.
    const auto started = std::chrono::steady_clock::now();
    RunFacts facts;
    facts.detectOnly = request.detectOnly;
    facts.startedAt = UtcTimestamp();
    facts.systemRoot = request.systemRoot;
    facts.machine = ComputerName(request.systemRoot);
    runLog.Write("start", FromUtf8(std::string("zorvak-scan " ZORVAK_VERSION " ") +
                                   (request.detectOnly ? "detect" : "remove") + " systemRoot=") +
                              ShownPath(facts.systemRoot));

    std::vector<Finding> findings;
    int exitCode = Run(request, runLog, view, output, facts, findings);
    facts.finishedAt = UtcTimestamp();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

    // With no report target, no report is built at all.
    if (target.kind != ReportTarget::Kind::None) {
        nlohmann::ordered_json report = BuildReport(facts, findings, exitCode);
        if (request.describeMachine)
            DescribeMachine(report);
        if (!WriteReport(reportFile.get(), report, output)) {
            const WString failure = LastSystemError();
            runLog.Write("error", TEXT("can't write the report ") + target.path + TEXT(": ") + failure);
            output.Problem(TEXT("can't write the report ") + EscapeName(target.path) + TEXT(": ") + failure +
                           TEXT("; ") + RunEnding(exitCode));
            // A report that could not be written overrides the exit the run decided on; the
            // message above carries that exit in words.
            exitCode = kExitUnrecorded;
        }
    }
    runLog.Write("end", Format(TEXT("exit %d"), exitCode));
    // Standard output that holds the report holds nothing else.
    if (!request.detectOnly && target.kind != ReportTarget::Kind::Record)
        ShowOutcome(facts, findings, exitCode, static_cast<unsigned>(elapsed.count()), output);
    // The summary line is built from the final exit code, after any report failure has changed it,
    // but before the log check.
    if (request.summaryLine)
        WriteSummaryLine(RunSummaryOf(facts, findings, exitCode), output);
    return LogChecked(runLog, exitCode, output);
}
