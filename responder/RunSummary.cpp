#include "RunSummary.h"

#include "ComputerName.h"
#include "ExitCodes.h"
#include "Format.h"

RunSummary RunSummaryOf(const RunFacts& facts, const std::vector<Finding>& findings, int exitCode)
{
    RunSummary summary;
    summary.machine = facts.machine.name;
    summary.detectOnly = facts.detectOnly;
    summary.outcome = exitCode;
    summary.found = findings.size();
    for (const Finding& finding : findings) {
        if (finding.outcome == Outcome::Removed) {
            ++summary.removed;
            continue;
        }
        if (finding.outcome == Outcome::PendingReboot) {
            summary.rebootPending = true;
            continue;
        }
        ++summary.remains;
        summary.remaining.push_back(DescribeFinding(finding));
    }
    // A run that could not list the drivers directory logged nothing; one that ran and then
    // exits 2 found nothing but could not read some of its files.
    if (exitCode == kExitUsage && !facts.scanned)
        summary.problem = TEXT("the drivers directory could not be listed");
    else if (exitCode == kExitUsage && !facts.unreadable.empty())
        summary.problem = Format(TEXT("%u of the drivers directory's files could not be read"),
                                 static_cast<unsigned>(facts.unreadable.size()));
    else if (exitCode == kExitUsage)
        summary.problem = Format(TEXT("%u services.exe could not be examined"),
                                 static_cast<unsigned>(facts.unlistedServices.size()));
    return summary;
}
