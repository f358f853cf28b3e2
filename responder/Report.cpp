#include "Report.h"
#include "Format.h"
#include "ShownText.h"
#include "Utf8.h"

#ifndef ZORVAK_VERSION
#error "ZORVAK_VERSION: the build passes the version block's file version"
#endif

namespace {

using Json = nlohmann::ordered_json;

const char* OutcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Removed:
        return "removed";
    case Outcome::Remains:
        return "remains";
    case Outcome::NotActed:
        return "not-acted";
    }
    return "remains";
}

Json Text(const WString& text)
{
    return ToUtf8(text);
}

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
        record["moduleBase"] = finding.thread.module.dwModuleBase;
        record["moduleSize"] = finding.thread.module.dwModuleSize;
        record["start"] = finding.thread.dwStartAddress;
        break;
    case FindingKind::DriverFile:
        record["kind"] = "driver-file";
        record["path"] = Text(EscapeNameAsText(finding.file.strPath));
        record["size"] = finding.file.ullSize;
        record["sha256"] = finding.sha256 ? Json(*finding.sha256) : Json();
        break;
    }
    record["outcome"] = OutcomeName(finding.outcome);
    if (finding.kind == FindingKind::DriverFile)
        record["quarantinePath"] = finding.quarantinePath ? Text(EscapeNameAsText(*finding.quarantinePath)) : Json();
    return record;
}

} // namespace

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
    report["mode"] = facts.detectOnly ? "detect" : "remove";
    report["startedAt"] = facts.startedAt;
    report["finishedAt"] = facts.finishedAt;
    report["systemRoot"] = Text(EscapeNameAsText(facts.systemRoot));
    report["log"] = log;
    report["status"] = Text(facts.status);
    report["liveFound"] = facts.liveFound;
    report["filesFound"] = facts.filesFound;
    report["findings"] = list;
    Json unreadable = Json::array();
    for (const UnreadableFile& file : facts.unreadable)
        unreadable.push_back({{"path", Text(EscapeNameAsText(file.path))}, {"reason", file.problem.word}});
    report["unreadable"] = unreadable;
    report["exitCode"] = exitCode;
    return report;
}

WString DescribeFinding(const Finding& finding)
{
    switch (finding.kind) {
    case FindingKind::CounterfeitLsass:
        return Format(TEXT("counterfeit lsass.exe: pid %u, parent %u %s"), finding.lsass.dwProcessId,
                      finding.lsass.dwParentProcessId,
                      finding.lsass.bParentFound ? finding.lsass.strParentExeName.c_str() : TEXT("(gone)"));
    case FindingKind::InjectedThread:
        return Format(TEXT("injected thread: pid %u, tid %u, start 0x%08X in %s"), finding.thread.dwProcessId,
                      finding.thread.dwThreadId, finding.thread.dwStartAddress,
                      finding.thread.module.strModuleName.c_str());
    case FindingKind::DriverFile:
        return Format(TEXT("infected driver: %s"), EscapeName(finding.file.strPath).c_str());
    }
    return WString();
}
