/*
 * Runs one scan from start to report. ScanCommand opens any report file first, records the start
 * facts and a log line, then hands over to Run. Run surveys the machine and stops when a drivers
 * directory could not be listed. With detect only it logs the survey's findings; otherwise it runs
 * the killer and surveys again to settle each finding's outcome. The facts, findings and status
 * then feed the JSON report, the log's end line and the optional summary line.
 */
#include "ScanRun.h"

#include <cstdio>
#include <memory>

#include "Console.h"
#include "ConsoleReporter.h"
#include "DeployExitCodes.h"
#include "Display.h"
#include "ExitCodes.h"
#include "Machine.h"
#include "Report.h"
#include "RunSummary.h"
#include "VirusKiller.h"

namespace {

// fclose runs when reportFile leaves ScanCommand, on every return path; unique_ptr skips the
// deleter for a null pointer, so no report means no fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A run that could not look at the drivers directory must not end as if it were clean.
bool CanScanDirectories(const SurveyResult& survey, CRunLog& runLog)
{
    WString problem;
    // An empty list means the survey had no drivers path to try at all, which counts as a failure,
    // not as a clean machine.
    if (survey.directories.empty())
        problem = TEXT("the drivers directory can't be found: %SystemRoot% does not expand");
    // The loop does not stop early, so with several unlisted directories the last one is the one
    // named.
    for (const DriversDirectory& directory : survey.directories) {
        if (!directory.bListed)
            problem = TEXT("can't list the drivers directory ") + directory.strPath;
    }
    if (problem.empty())
        return true;
    runLog.Write("error", problem);
    ShowError(problem);
    return false;
}

// The survey's findings as log lines, and the worm modules that explain a live find.
void LogDetections(const SurveyResult& survey, const std::vector<Finding>& findings, IInteractive& reporter)
{
    for (const WormModule& module : survey.wormModules) {
        reporter.AppendLog(TEXT("worm module: pid %u, %s at 0x%08X, 0x%X bytes\r\n"), module.dwProcessId,
                           module.module.strModuleName.c_str(), module.module.dwModuleBase,
                           module.module.dwModuleSize);
    }
    for (const Finding& finding : findings)
        reporter.AppendLog(TEXT("%s\r\n"), DescribeFinding(finding).c_str());
    // "nothing found" needs all three to be empty: a live or file find with no findings prints no
    // such line.
    if (!survey.bLiveFound && !survey.bFilesFound && findings.empty())
        reporter.AppendLog(TEXT("nothing found\r\n"));
}

void WarnOfRemains(const std::vector<Finding>& findings, CRunLog& runLog)
{
    for (const Finding& finding : findings) {
        // Only findings that SettleOutcomes marked Remains are warned of; detect-only runs never
        // get here.
        if (finding.outcome != Outcome::Remains)
            continue;
        const WString message = TEXT("still on the machine: ") + DescribeFinding(finding);
        runLog.Write("remains", message);
        ShowError(message);
    }
}

int ExitCodeOf(const RunFacts& facts, const std::vector<Finding>& findings)
{
    // For example, a run with a Remains finding ends kExitRemains, but the same findings under
    // detect only end kExitFound.
    const bool found = facts.bLiveFound || facts.bFilesFound || !findings.empty();
    if (!found)
        return kExitClean;
    return !facts.bDetectOnly && AnyRemains(findings) ? kExitRemains : kExitFound;
}

// Runs the survey (and with it the scan), filling facts and findings; the exit status.
int Run(const Options& options, CRunLog& runLog, RunFacts& facts, std::vector<Finding>& findings)
{
    // The survey before acting is the baseline that the second survey, taken after the killer, is
    // compared with.
    const SurveyResult before = SurveyMachine();
    if (!CanScanDirectories(before, runLog))
        return kExitUsage;
    findings = FindingsOf(before);

    // "-" means the report goes to standard output; the reporter's first switch is then false,
    // just as it is under --quiet.
    const bool reportOnStdout = options.report == TEXT("-");
    CConsoleReporter reporter(!options.quiet && !reportOnStdout, !options.quiet, runLog);
    if (options.detectOnly) {
        LogDetections(before, findings, reporter);
        facts.bLiveFound = before.bLiveFound;
        facts.bFilesFound = before.bFilesFound;
    } else {
        {
            CVirusKiller killer(&reporter);
            RunScan(killer);
            facts.bLiveFound = killer.m_bVirusFound;
            facts.bFilesFound = killer.m_bVirusFileFound;
        }
        SettleOutcomes(findings, before, SurveyMachine());
        WarnOfRemains(findings, runLog);
    }
    facts.log = reporter.Lines();
    facts.strStatus = reporter.Status();
    return ExitCodeOf(facts, findings);
}

// Into the file, or onto standard output when there is none.
bool WriteReport(std::FILE* file, const nlohmann::ordered_json& report)
{
    const std::string text = report.dump() + "\n";
    // Null only for "-", since ScanCommand opens a file for any other non-empty target.
    if (file == nullptr) {
        WriteText(Stream::Out, FromUtf8(text));
        return true;
    }
    // Both the write and the flush are checked, so a full disk shows here as a failed report.
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

} // namespace

int ScanCommand(const Options& options, CRunLog& runLog)
{
    FilePtr reportFile;
    // Opened before the survey, so an unwritable report ends the run with kExitUsage before
    // anything is removed.
    if (!options.report.empty() && options.report != TEXT("-")) {
        reportFile.reset(OpenFile(options.report, "wb"));
        if (!reportFile) {
            ShowError(TEXT("can't write the report ") + options.report);
            return kExitUsage;
        }
    }

    RunFacts facts;
    facts.bDetectOnly = options.detectOnly;
    facts.strStartedAt = UtcTimestamp();
    // The result is not checked; without SystemRoot, strSystemRoot stays empty.
    GetEnvironment(TEXT("SystemRoot"), facts.strSystemRoot);
    runLog.Write("start", FromUtf8(std::string("zorvak-scan " ZORVAK_VERSION " ") +
                                   (options.detectOnly ? "detect" : "remove") + " systemRoot=") +
                              facts.strSystemRoot);

    std::vector<Finding> findings;
    int exitCode = Run(options, runLog, facts, findings);
    facts.strFinishedAt = UtcTimestamp();

    // The report is still written when Run returned kExitUsage; a failed write turns the status
    // into kExitUsage.
    if (!options.report.empty()) {
        nlohmann::ordered_json report = BuildReport(facts, findings, exitCode);
        if (!options.machine.empty())
            DescribeMachine(report);
        if (!WriteReport(reportFile.get(), report)) {
            ShowError(TEXT("can't write the report ") + options.report);
            exitCode = kExitUsage;
        }
    }
    runLog.Write("end", Format(TEXT("exit %d"), exitCode));
    if (options.summaryLine)
        WriteSummaryLine(RunSummaryOf(facts, findings, exitCode));
    return ExitCodeIn(options.exitCodes, exitCode, options.detectOnly, false);
}
