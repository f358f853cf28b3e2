/*
 * Turns one run's facts and findings into the JSON report, and into one-line descriptions for
 * people. BuildReport sets the top-level keys in a fixed order through ordered_json, which keeps
 * insertion order, and calls FindingJson for each finding. FindingJson fills the fields of the
 * finding's kind in a switch, then the fields shared by all kinds. Wide strings pass through Text
 * to become UTF-8, and paths are first shown with ShownPath and escaped with EscapeNameAsText so
 * the report holds valid text. Values that may be absent are written as null rather than left out;
 * reason is the one key dropped when empty.
 */
#include "Report.h"
#include "ComputerName.h"

#include <algorithm>

#include "Format.h"
#include "Removal.h"
#include "ServiceFindings.h"
#include "ShownPath.h"
#include "ShownText.h"
#include "Utf8.h"

#ifndef ZORVAK_VERSION
#error "ZORVAK_VERSION: the build passes the version block's file version"
#endif

namespace {

using Json = nlohmann::ordered_json;

// Maps an outcome to its report word. A value outside the four named cases falls through to
// "remains", so an unknown outcome reads as still present rather than removed.
const char* OutcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Removed:
        return "removed";
    case Outcome::Remains:
        return "remains";
    case Outcome::NotActed:
        return "not-acted";
    case Outcome::PendingReboot:
        return "pending-reboot";
    }
    return "remains";
}

// Every wide string enters the JSON through here as UTF-8, the encoding the JSON library stores
// its strings in.
Json Text(const WString& text)
{
    return ToUtf8(text);
}

// RemovedBy::Nothing breaks out of the switch to a default-constructed Json, which dumps as null;
// any value outside the enum does the same.
Json RemovedByName(RemovedBy by)
{
    switch (by) {
    case RemovedBy::ScanRun:
        return "scan-run";
    case RemovedBy::FollowUp:
        return "follow-up";
    case RemovedBy::Nothing:
        break;
    }
    return Json();
}

// The detection sources that saw the thread, in a fixed order: a thread seen by both gives
// ["thread-list","probe"], and one seen by neither gives an empty array, not null.
Json SeenBy(const InjectedThread& thread)
{
    Json sources = Json::array();
    if (thread.bSeenByList)
        sources.push_back("thread-list");
    if (thread.bSeenByProbe)
        sources.push_back("probe");
    return sources;
}

// One record per services.exe whose modules could not be listed. The exe name is fixed because
// each entry is such a process, and the reason reuses the line wording, e.g. error 5 gives "can't
// list its modules: error 5".
Json UnexaminedJson(const std::vector<UnlistedServices>& unlisted)
{
    Json list = Json::array();
    for (const UnlistedServices& service : unlisted) {
        Json record;
        record["pid"] = service.dwProcessId;
        record["exe"] = "services.exe";
        record["reason"] = Text(UnlistedReason(service));
        list.push_back(record);
    }
    return list;
}

// Each service that loads the file. Registry values that can be absent become null: an empty
// controlSet, a missing imagePath or start, and a disabledFrom with no value. type and
// errorControl are written as they stand.
Json ServicesJson(const std::vector<FileService>& services)
{
    Json list = Json::array();
    for (const FileService& entry : services) {
        const Service& service = entry.service;
        Json record;
        record["name"] = Text(service.name);
        record["controlSet"] = service.controlSet.empty() ? Json() : Text(service.controlSet);
        record["imagePath"] = service.imagePath ? Text(*service.imagePath) : Json();
        record["start"] = service.start ? Json(*service.start) : Json();
        record["type"] = service.type;
        record["errorControl"] = service.errorControl;
        record["disabledFrom"] = entry.disabledFrom ? Json(*entry.disabledFrom) : Json();
        list.push_back(record);
    }
    return list;
}

// Each service that would stop the boot, with its control set and the file it misses.
Json BootCheckJson(const BootCheck& check)
{
    // passed comes from check.Passed() and not from whether failures is empty; error is null when
    // the check recorded none.
    Json record;
    record["passed"] = check.Passed();
    record["error"] = check.error.empty() ? Json() : Text(check.error);
    Json failures = Json::array();
    for (const BootFailure& failure : check.failures) {
        Json entry;
        entry["name"] = Text(failure.service.name);
        entry["controlSet"] = failure.service.controlSet.empty() ? Json() : Text(failure.service.controlSet);
        entry["start"] = failure.service.start ? Json(*failure.service.start) : Json();
        entry["errorControl"] = failure.service.errorControl;
        // The missing file is shown like every other report path: as the system writes it, escaped
        // to valid text.
        entry["file"] = Text(EscapeNameAsText(ShownPath(failure.file)));
        failures.push_back(entry);
    }
    record["failures"] = failures;
    return record;
}

// Keys go in this order: the kind's own fields, then outcome, then the driver or
// quarantined-service extras, then removedBy and an optional reason. ordered_json keeps that order
// in the dump.
Json FindingJson(const Finding& finding)
{
    Json record;
    switch (finding.kind) {
    case FindingKind::CounterfeitLsass:
        record["kind"] = "counterfeit-lsass";
        record["pid"] = finding.lsass.dwProcessId;
        record["parentPid"] = finding.lsass.dwParentProcessId;
        record["parentExe"] = finding.lsass.bParentFound ? Text(finding.lsass.strParentExeName) : Json();
        break;
    case FindingKind::InjectedThread:
        record["kind"] = "injected-thread";
        record["pid"] = finding.thread.dwProcessId;
        record["tid"] = finding.thread.dwThreadId;
        record["module"] = Text(finding.thread.module.strModuleName);
        // Addresses are cast to a 64-bit unsigned value, so the JSON number has one width whatever
        // type the address is stored in.
        record["moduleBase"] = static_cast<std::uint64_t>(finding.thread.moduleBase);
        record["moduleSize"] = finding.thread.module.dwModuleSize;
        record["start"] = static_cast<std::uint64_t>(finding.thread.start);
        record["seenBy"] = SeenBy(finding.thread);
        break;
    case FindingKind::WormModule:
        record["kind"] = "worm-module";
        record["pid"] = finding.module.dwProcessId;
        record["module"] = Text(finding.module.module.strModuleName);
        record["moduleBase"] = static_cast<std::uint64_t>(finding.module.base);
        record["moduleSize"] = finding.module.module.dwModuleSize;
        break;
    case FindingKind::QuarantinedFileService:
        record["kind"] = "quarantined-file-service";
        record["path"] = Text(EscapeNameAsText(ShownPath(finding.file.strPath)));
        break;
    case FindingKind::DriverFile:
        record["kind"] = "driver-file";
        record["path"] = Text(EscapeNameAsText(ShownPath(finding.file.strPath)));
        record["size"] = finding.file.ullSize;
        // sha256 is null when the finding carries no hash.
        record["sha256"] = finding.sha256 ? Json(*finding.sha256) : Json();
        break;
    }
    record["outcome"] = OutcomeName(finding.outcome);
    // For driver files the quarantine path and both errors are optional, each null when absent.
    // Errors are spelled by ErrorName, so a rename refused with access denied reads "access
    // denied" and not a number.
    if (finding.kind == FindingKind::DriverFile) {
        record["quarantinePath"] =
            finding.quarantinePath ? Text(EscapeNameAsText(ShownPath(*finding.quarantinePath))) : Json();
        record["error"] = finding.renameError ? Json(ErrorName(*finding.renameError)) : Json();
        record["deleteError"] = finding.deleteError ? Json(ErrorName(*finding.deleteError)) : Json();
        record["services"] = finding.services ? ServicesJson(*finding.services) : Json();
    }
    // Both quarantinePath and services are dereferenced without a check, so a
    // quarantined-file-service finding must have both set.
    if (finding.kind == FindingKind::QuarantinedFileService) {
        record["quarantinePath"] = Text(EscapeNameAsText(ShownPath(*finding.quarantinePath)));
        record["services"] = ServicesJson(*finding.services);
    }
    record["removedBy"] = RemovedByName(finding.removedBy);
    // reason is the one key left out, rather than set to null, when it is empty.
    if (!finding.reason.empty())
        record["reason"] = Text(finding.reason);
    return record;
}

} // namespace

// Log lines and findings are converted first, then each key is set in the order readers see it.
// rebootRequired is derived here: true when any finding ended PendingReboot, and false when there
// are no findings.
Json BuildReport(const RunFacts& facts, const std::vector<Finding>& findings, int exitCode)
{
    Json log = Json::array();
    for (const WString& line : facts.log)
        log.push_back(Text(line));
    Json list = Json::array();
    for (const Finding& finding : findings)
        list.push_back(FindingJson(finding));

    Json report;
    report["tool"] = "zorvak-scan";
    report["version"] = ZORVAK_VERSION;
    report["threat"] = kThreatName;
    // machine is null when no name was found; machineSource is written either way.
    report["machine"] = facts.machine.name.empty() ? Json() : Text(facts.machine.name);
    report["machineSource"] = facts.machine.source;
    report["mode"] = facts.detectOnly ? "detect" : "remove";
    report["startedAt"] = facts.startedAt;
    report["finishedAt"] = facts.finishedAt;
    report["systemRoot"] = Text(EscapeNameAsText(ShownPath(facts.systemRoot)));
    report["log"] = log;
    report["status"] = Text(facts.status);
    report["liveFound"] = facts.liveFound;
    report["filesFound"] = facts.filesFound;
    report["findings"] = list;
    Json unreadable = Json::array();
    // Each unreadable file becomes {path, reason}, where reason is the problem's short word;
    // WarnOfUnreadable prints its longer phrase instead.
    for (const UnreadableFile& file : facts.unreadable)
        unreadable.push_back(
            {{"path", Text(EscapeNameAsText(ShownPath(file.path)))}, {"reason", file.problem.word}});
    report["unreadable"] = unreadable;
    report["rebootRequired"] = std::any_of(findings.begin(), findings.end(), [](const Finding& finding) {
        return finding.outcome == Outcome::PendingReboot;
    });
    report["servicesError"] = facts.servicesError.empty() ? Json() : Text(facts.servicesError);
    report["unexamined"] = UnexaminedJson(facts.unlistedServices);
    // bootCheck is null when no check ran. Run sets it only in remove mode, so a detect run always
    // reports null here.
    report["bootCheck"] = facts.bootCheck ? BootCheckJson(*facts.bootCheck) : Json();
    report["exitCode"] = exitCode;
    return report;
}

namespace {

// Joins service names with ", ", adding the separator only once names is non-empty: two services
// give "a, b", and none gives an empty string.
WString ServiceNames(const std::vector<FileService>& services)
{
    WString names;
    for (const FileService& entry : services)
        names += (names.empty() ? WString() : WString(TEXT(", "))) + ServiceNameIn(entry.service);
    return names;
}

} // namespace

// One human line per finding kind. Paths use EscapeName, the line-output form, not the report's
// EscapeNameAsText. A kind outside the switch gives an empty string.
WString DescribeFinding(const Finding& finding)
{
    switch (finding.kind) {
    case FindingKind::CounterfeitLsass:
        // A parent that was not found shows as "(gone)" in place of its exe name.
        return Format(TEXT("counterfeit lsass.exe: pid %u, parent %u %s"), finding.lsass.dwProcessId,
                      finding.lsass.dwParentProcessId,
                      finding.lsass.bParentFound ? finding.lsass.strParentExeName.c_str() : TEXT("(gone)"));
    case FindingKind::InjectedThread:
        // The start address prints zero-padded to at least eight uppercase hex digits: start
        // 0x1a2b gives 0x00001A2B.
        return Format(TEXT("injected thread: pid %u, tid %u, start 0x%08llX in %s"),
                      finding.thread.dwProcessId, finding.thread.dwThreadId,
                      static_cast<unsigned long long>(finding.thread.start),
                      finding.thread.module.strModuleName.c_str());
    case FindingKind::WormModule:
        return Format(TEXT("worm module: pid %u, %s, not examined: %s"), finding.module.dwProcessId,
                      finding.module.module.strModuleName.c_str(), finding.reason.c_str());
    case FindingKind::DriverFile:
        return TEXT("infected driver: ") + EscapeName(ShownPath(finding.file.strPath));
    case FindingKind::QuarantinedFileService:
        // services is dereferenced unchecked, so this kind must carry its service list.
        return TEXT("services that still load the quarantined ") +
               EscapeName(ShownPath(finding.file.strPath)) + TEXT(": ") + ServiceNames(*finding.services);
    }
    return WString();
}

WString UnlistedReason(const UnlistedServices& service)
{
    return Format(TEXT("can't list its modules: error %u"), service.dwError);
}
