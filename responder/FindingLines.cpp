/*
 * Turns a Finding into one terminal line, what it is and then what was done, and sums all findings
 * into a closing line. Every name from the system goes through EscapeName before it is written,
 * and every path goes through ShownPath first. The outcome decides the second half: Removed is
 * worded by kind, PendingReboot names the quarantine name for the next boot, and Remains says why.
 */
#include "FindingLines.h"

#include <algorithm>

#include "FileQuarantine.h"
#include "Format.h"
#include "Removal.h"
#include "ShownPath.h"
#include "ShownText.h"
#include "Utf8.h"

namespace {

WString Shown(const WString& path)
{
    return EscapeName(ShownPath(path));
}

WString WhatItIs(const Finding& finding)
{
    switch (finding.kind) {
    case FindingKind::CounterfeitLsass:
        // A parent that was not found is written as "gone" in place of a name.
        return Format(TEXT("counterfeit lsass.exe pid %u (parent %u %s)"), finding.lsass.dwProcessId,
                      finding.lsass.dwParentProcessId,
                      finding.lsass.bParentFound ? EscapeName(finding.lsass.strParentExeName).c_str()
                                                 : TEXT("gone"));
    case FindingKind::InjectedThread:
        // The start address is written as at least eight hex digits, zero-padded, and is widened
        // to unsigned long long to match %llX.
        return Format(TEXT("injected thread tid %u of services.exe pid %u (start 0x%08llX in %s)"),
                      finding.thread.dwThreadId, finding.thread.dwProcessId,
                      static_cast<unsigned long long>(finding.thread.start),
                      EscapeName(finding.thread.module.strModuleName).c_str());
    case FindingKind::WormModule:
        return Format(TEXT("worm module %s in services.exe pid %u"),
                      EscapeName(finding.module.module.strModuleName).c_str(), finding.module.dwProcessId);
    case FindingKind::DriverFile:
        return TEXT("infected driver ") + Shown(finding.file.strPath);
    case FindingKind::QuarantinedFileService:
        return TEXT("services of the quarantined ") + Shown(finding.file.strPath);
    }
    return WString();
}

// The services this run disabled for the file, each with the Start it had and, offline, the
// control sets it was disabled in.
WString DisabledServices(const Finding& finding)
{
    WString text;
    if (!finding.services)
        return text;
    const std::vector<FileService>& services = *finding.services;
    for (size_t i = 0; i < services.size(); ++i) {
        const FileService& entry = services[i];
        // Two entries are one change when they share the service name and the Start they were
        // disabled from, whatever control set each names.
        const auto sameChange = [&](const FileService& other) {
            return other.disabledFrom == entry.disabledFrom && other.service.name == entry.service.name;
        };
        // Skips entries this run did not disable, and every repeat of a change already written, so
        // each change is written once, at its first entry.
        if (!entry.disabledFrom || std::any_of(services.begin(), services.begin() + i, sameChange))
            continue;
        WString sets;
        for (const FileService& other : services) {
            if (sameChange(other) && !other.service.controlSet.empty())
                sets += (sets.empty() ? TEXT(" in ") : TEXT(", ")) + other.service.controlSet;
        }
        text += Format(TEXT("; service %s disabled%s (Start was %u)"), EscapeName(entry.service.name).c_str(),
                       sets.c_str(), *entry.disabledFrom);
    }
    return text;
}

WString WhyItRemains(const Finding& finding)
{
    // Only a driver file whose rename and delete both failed is explained by the two error names.
    // Otherwise the finding's own reason is used, and failing that a default by kind.
    if (finding.kind == FindingKind::DriverFile && finding.renameError && finding.deleteError)
        return TEXT("can't rename it: ") + FromUtf8(ErrorName(*finding.renameError)) +
               TEXT(", nor delete it: ") + FromUtf8(ErrorName(*finding.deleteError));
    if (!finding.reason.empty())
        return finding.reason;
    return finding.kind == FindingKind::DriverFile ? TEXT("still there") : TEXT("still running");
}

WString Removed(const Finding& finding)
{
    const WString by = finding.removedBy == RemovedBy::FollowUp ? TEXT(" by the follow-up") : TEXT("");
    switch (finding.kind) {
    case FindingKind::CounterfeitLsass:
    case FindingKind::InjectedThread:
        return TEXT("terminated") + by;
    case FindingKind::WormModule:
        return TEXT("gone with its process");
    case FindingKind::DriverFile:
        // With a quarantine path the line names it, and without one the file is said to be
        // deleted. The disabled services follow either way.
        return (finding.quarantinePath ? TEXT("quarantined as ") + Shown(*finding.quarantinePath)
                                       : WString(TEXT("deleted"))) +
               by + DisabledServices(finding);
    case FindingKind::QuarantinedFileService:
        return TEXT("disabled") + DisabledServices(finding);
    }
    return WString();
}

WString WhatWasDone(const Finding& finding)
{
    switch (finding.outcome) {
    case Outcome::Removed:
        return Removed(finding);
    case Outcome::PendingReboot:
        // The name shown is the one QuarantineNameOf derives from the file's path, not a path the
        // finding holds.
        return TEXT("queued for the next boot as ") + Shown(QuarantineNameOf(finding.file.strPath)) +
               TEXT(": restart Windows") + DisabledServices(finding);
    case Outcome::NotActed:
        return TEXT("not acted on");
    case Outcome::Remains:
        break;
    }
    return TEXT("remains: ") + WhyItRemains(finding);
}

} // namespace

WString FindingLine(const Finding& finding)
{
    return WhatItIs(finding) + TEXT(": ") + WhatWasDone(finding);
}

WString ClosingLine(const RunFacts& facts, const std::vector<Finding>& findings, unsigned elapsedMs)
{
    unsigned removed = 0, remains = 0, queued = 0;
    for (const Finding& finding : findings) {
        // Each comparison adds 0 or 1, so a finding counts in at most one of the three.
        removed += finding.outcome == Outcome::Removed;
        remains += finding.outcome == Outcome::Remains;
        queued += finding.outcome == Outcome::PendingReboot;
    }
    WString line = Format(TEXT("found %u, removed %u, "), static_cast<unsigned>(findings.size()), removed);
    // Left out entirely when nothing was queued.
    if (queued != 0)
        line += Format(TEXT("queued for the next boot %u, "), queued);
    // Tenths of a second, rounded.
    const unsigned tenths = (elapsedMs + 50) / 100;
    return line + Format(TEXT("remains %u, unreadable %u, unexamined %u; %u files judged in %u.%u s"),
                         remains, static_cast<unsigned>(facts.unreadable.size()),
                         static_cast<unsigned>(facts.unlistedServices.size()),
                         static_cast<unsigned>(facts.filesJudged), tenths / 10, tenths % 10);
}
