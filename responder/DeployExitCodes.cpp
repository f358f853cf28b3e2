/*
 * Maps the scanner's exit status onto the codes deployment systems read, and builds the single
 * summary line a detection script keeps, cut to kSummaryLineLimit bytes.
 */
#include "DeployExitCodes.h"

#include "ComputerName.h"
#include "ExitCodes.h"
#include "ShownText.h"
#include "Utf8.h"

#ifndef ZORVAK_VERSION
#error "ZORVAK_VERSION: the build passes the version block's file version"
#endif

int DeployExitCode(int outcome, bool detectOnly, bool rebootPending)
{
    switch (outcome) {
    case kExitClean:
        // Example: a clean run with a reboot pending still gives 3010, so the reboot is not lost.
        return rebootPending ? kDeployRebootPending : kDeploySuccess;
    case kExitFound:
        // Found in detect mode is still on the machine.
        if (detectOnly)
            return kDeployRemains;
        return rebootPending ? kDeployRebootPending : kDeploySuccess;
    case kExitReboot:
        // In detect mode nothing was removed, so a file that would go at boot still remains.
        return detectOnly ? kDeployRemains : kDeployRebootPending;
    case kExitRemains:
        return kDeployRemains;
    case kExitUnrecorded:
        // The run itself is said on standard error; what it did is not on record, so look.
        return kDeployRemains;
    default:
        // kExitUsage and any status not listed here map to not scanned.
        return kDeployNotScanned;
    }
}

int ExitCodeIn(ExitCodeStyle style, int outcome, bool detectOnly, bool rebootPending)
{
    return style == ExitCodeStyle::Deploy ? DeployExitCode(outcome, detectOnly, rebootPending) : outcome;
}

namespace {

const char* OutcomeText(int outcome, bool detectOnly)
{
    switch (outcome) {
    case kExitClean:
        return "nothing found";
    case kExitFound:
        return detectOnly ? "found" : "found, and every finding removed";
    case kExitReboot:
        return "found, and a file goes at the next boot";
    case kExitRemains:
        return "found, and something remains";
    case kExitUnrecorded:
        return "the log or the report could not be written";
    default:
        return "nothing could be scanned";
    }
}

// Cut at a UTF-8 sequence boundary so that the line stays valid text.
std::string CutUtf8(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    static const std::string ellipsis = "...";
    // Room for the ellipsis first, then back over continuation bytes (10xxxxxx) to a lead byte, so
    // no sequence is split; limit must be at least 3. E.g. limit 2048 starts at 2045 and the
    // result is at most 2048 bytes.
    size_t end = limit - ellipsis.size();
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end) + ellipsis;
}

std::string OneLine(const WString& text)
{
    return ToUtf8(EscapeControls(text));
}

} // namespace

std::string SummaryLine(const RunSummary& summary)
{
    std::string line =
        "zorvak-scan " ZORVAK_VERSION " " + std::string(summary.detectOnly ? "detect" : "remove");
    line += " on " + (summary.machine.empty() ? std::string("(unnamed machine)") : OneLine(summary.machine));
    line += ": " + std::string(OutcomeText(summary.outcome, summary.detectOnly));
    // A problem replaces the counts, as nothing was scanned to count.
    if (!summary.problem.empty()) {
        line += " (" + OneLine(summary.problem) + ")";
    } else {
        line += "; found " + std::to_string(summary.found) + ", removed " + std::to_string(summary.removed) +
                ", remains " + std::to_string(summary.remains);
    }
    if (summary.rebootPending)
        line += std::string(", pending reboot ") + (*summary.rebootPending ? "yes" : "no");
    // The default status, not the deploy code.
    line += "; exit " + std::to_string(summary.outcome);
    for (size_t i = 0; i < summary.remaining.size(); ++i)
        line += (i == 0 ? "; still there: " : " | ") + OneLine(summary.remaining[i]);
    // Cut last, so a long list of remaining findings is what gets shortened.
    return CutUtf8(line, kSummaryLineLimit);
}

void WriteSummaryLine(const RunSummary& summary, Output& output)
{
    output.Record(FromUtf8(SummaryLine(summary)));
}

void WriteNotScannedLine(const WString& problem, Output& output)
{
    RunSummary summary;
    // No root is given, so the name is not read from a swept tree's hive.
    summary.machine = ComputerName(WString()).name;
    summary.outcome = kExitUsage;
    summary.problem = problem;
    WriteSummaryLine(summary, output);
}
