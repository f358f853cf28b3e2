/*
 * Turns a set of scan report files, one JSON object per machine, into a summary: each file becomes
 * a ReportRow, and each row gets a state, a line and a share of the totals. SummaryCommand drives
 * the steps. It reads the expected hosts, then ReadReports reads each file under a size limit and
 * ParseReport checks it and fills a row. Files that fail go to a separate unread list, and
 * AddMissingHosts adds a NoRecord row for each expected host that no file accounts for. TotalsOf
 * folds every row into counts and the worst exit code by Rank. WriteRows prints a table, CSV or
 * JSON lines, and an HTML page, when asked for, gets both the read and the unread rows.
 */
#include "Summary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "Csv.h"
#include "ExitCodes.h"
#include "ExpectedHosts.h"
#include "FindingRows.h"
#include "RecordFile.h"
#include "ShownText.h"
#include "SummaryPage.h"
#include "System.h"
#include "HostName.h"
#include "Utf8.h"

namespace {

using Json = nlohmann::json;

// Strips the directory (either separator) and the last extension: "out/host1.json" gives "host1",
// "host.a.json" gives "host.a", and ".json" stays whole because a dot at 0 is no extension.
WString Stem(const WString& path)
{
    const size_t slash = path.find_last_of(TEXT("/\\"));
    WString name = slash == WString::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(TEXT('.'));
    return dot == WString::npos || dot == 0 ? name : name.substr(0, dot);
}

template <typename T> WString Number(T value)
{
    return FromUtf8(std::to_string(value));
}

// Text of the report as the row keeps it: a name under its own bytes.
WString TextOf(const Json& value)
{
    // Anything that is not a string reads as empty, so an absent or mistyped field is simply blank
    // in the row.
    return value.is_string() ? FromUtf8Escaped(value.get<std::string>()) : WString();
}

// Only a non-negative integer counts: a missing key, a negative number, a fraction or a string all
// give none, which the row keeps apart from 0.
std::optional<unsigned long long> NumberOf(const Json& object, const char* key)
{
    if (!object.contains(key) || !object[key].is_number_unsigned())
        return std::nullopt;
    return object[key].get<unsigned long long>();
}

// Never indexes a missing key. It hands back one shared null instead, so lookups can be chained
// through absent or non-object parts, and every test on the result is then false.
const Json& Member(const Json& object, const char* key)
{
    static const Json kNull;
    return object.is_object() && object.contains(key) ? object[key] : kNull;
}

// Any other outcome, including a missing one, makes ReadFindings refuse the whole report.
bool KnownOutcome(const Json& outcome)
{
    return outcome.is_string() && (outcome == "removed" || outcome == "remains" || outcome == "not-acted" ||
                                   outcome == "pending-reboot");
}

// None only when "services" is not a list; an empty list gives an empty vector. Entries lacking
// fields give blank names and no numbers rather than being dropped.
std::optional<std::vector<ServiceState>> ServicesOf(const Json& services)
{
    if (!services.is_array())
        return std::nullopt;
    std::vector<ServiceState> states;
    for (const Json& service : services) {
        ServiceState state;
        state.name = TextOf(Member(service, "name"));
        state.controlSet = TextOf(Member(service, "controlSet"));
        state.start = NumberOf(service, "start");
        state.disabledFrom = NumberOf(service, "disabledFrom");
        states.push_back(state);
    }
    return states;
}

// Why a finding is not gone: the call that failed, else why the file could not go.
WString FindingReason(const Json& finding)
{
    // E.g. no "reason", error "access denied", deleteError "in use" gives "can't quarantine:
    // access denied, nor delete: in use". A deleteError equal to error is not said twice.
    WString reason = TextOf(Member(finding, "reason"));
    const WString error = TextOf(Member(finding, "error"));
    const WString deleteError = TextOf(Member(finding, "deleteError"));
    if (reason.empty() && !error.empty())
        reason = TEXT("can't quarantine: ") + error;
    if (!deleteError.empty() && deleteError != error)
        reason += (reason.empty() ? WString() : WString(TEXT(", "))) + TEXT("nor delete: ") + deleteError;
    return reason;
}

// Expects "outcome" to be a known string, which ReadFindings checks before calling. hasServices
// records the key's presence on its own, so a "services" that is not a list shows as present with
// no list.
FindingRow FindingOf(const Json& finding)
{
    FindingRow row;
    row.kind = Member(finding, "kind").is_string() ? Member(finding, "kind").get<std::string>() : "";
    row.path = TextOf(Member(finding, "path"));
    row.pid = NumberOf(finding, "pid");
    row.tid = NumberOf(finding, "tid");
    row.sha256 = Member(finding, "sha256").is_string() ? Member(finding, "sha256").get<std::string>() : "";
    row.outcome = finding["outcome"].get<std::string>();
    row.reason = FindingReason(finding);
    row.hasServices = finding.contains("services");
    if (row.hasServices)
        row.services = ServicesOf(finding["services"]);
    return row;
}

// A missing "findings" arrives as null and so refuses the report. The remains count takes both
// "remains" and "not-acted". pendingReboot stays unset until a pending finding is seen, so a
// report without one leaves it unknown for ReadRebootRequired to settle.
bool ReadFindings(const Json& findings, ReportRow& row, std::string& reason)
{
    if (!findings.is_array()) {
        reason = "\"findings\" is not a list";
        return false;
    }
    for (const Json& finding : findings) {
        if (!KnownOutcome(Member(finding, "outcome"))) {
            reason = "a finding without a known \"outcome\"";
            return false;
        }
        row.findings.push_back(FindingOf(finding));
        const std::string& outcome = row.findings.back().outcome;
        ++row.found;
        if (outcome == "removed")
            ++row.removed;
        else if (outcome == "pending-reboot")
            row.pendingReboot = row.pendingReboot.value_or(0) + 1;
        else
            ++row.remains;
    }
    return true;
}

// A report that does not say whether a reboot is required leaves it unknown.
bool ReadRebootRequired(const Json& report, ReportRow& row, std::string& reason)
{
    if (!report.contains("rebootRequired"))
        return true;
    const Json& value = report["rebootRequired"];
    if (!value.is_boolean()) {
        reason = "\"rebootRequired\" is neither true nor false";
        return false;
    }
    // False overrides the finding count with 0. True with three pending findings keeps 3, and true
    // with none raises it to 1, so the report's own word always decides whether a reboot is
    // pending.
    if (!value.get<bool>())
        row.pendingReboot = 0u;
    else if (row.pendingReboot.value_or(0) == 0)
        row.pendingReboot = 1u;
    return true;
}

bool ReadMachine(const Json& report, const WString& file, ReportRow& row, std::string& reason)
{
    // The file's stem is the fallback: a null, absent or empty "machine" keeps it, and only a
    // non-string is an error.
    row.machine = Stem(file);
    if (!report.contains("machine") || report["machine"].is_null())
        return true;
    if (!report["machine"].is_string()) {
        reason = "\"machine\" is not a name";
        return false;
    }
    const std::string name = report["machine"].get<std::string>();
    if (!name.empty())
        row.machine = FromUtf8Escaped(name);
    return true;
}

void AddReason(ReportRow& row, const WString& reason)
{
    // Blank reasons are dropped and repeats kept once, in the order first met, so twenty findings
    // failing alike give one reason.
    if (!reason.empty() && std::find(row.reasons.begin(), row.reasons.end(), reason) == row.reasons.end())
        row.reasons.push_back(reason);
}

// "boot check failed: rtl (ControlSet001), ...": the services that name a file that is not
// there, which would stop the machine from starting; empty when it passed or was not made.
WString BootCheckReason(const Json& bootCheck)
{
    const Json& failures = Member(bootCheck, "failures");
    if (!failures.is_array() || failures.empty())
        return WString();
    // Failures are joined in list order, each with its control set in brackets when one is named.
    WString reason = TEXT("boot check failed: ");
    for (size_t i = 0; i < failures.size(); ++i) {
        const WString controlSet = TextOf(Member(failures[i], "controlSet"));
        reason += (i == 0 ? TEXT("") : TEXT(", ")) + TextOf(Member(failures[i], "name")) +
                  (controlSet.empty() ? WString() : TEXT(" (") + controlSet + TEXT(")"));
    }
    return reason;
}

// What remains for, then what the run could not look at.
void GatherReasons(const Json& report, ReportRow& row)
{
    // Reasons come in the order of the report's parts: findings that did not go, then the
    // unreadable count, unexamined services.exe count, service read error and boot check.
    for (const FindingRow& finding : row.findings)
        if (finding.outcome != "removed")
            AddReason(row, finding.reason);
    const Json& unreadable = Member(report, "unreadable");
    if (unreadable.is_array() && !unreadable.empty())
        AddReason(row, Number(unreadable.size()) + TEXT(" unreadable"));
    const Json& unexamined = Member(report, "unexamined");
    if (unexamined.is_array() && !unexamined.empty())
        AddReason(row, Number(unexamined.size()) + TEXT(" services.exe unexamined"));
    if (Member(report, "servicesError").is_string())
        AddReason(row, TEXT("services unread: ") + TextOf(report["servicesError"]));
    AddReason(row, BootCheckReason(Member(report, "bootCheck")));
}

bool ReadMode(const Json& report, ReportRow& row, std::string& reason, bool required)
{
    // A non-string "mode" compares unequal to both words and so is refused. Only a not-scanned
    // record (required false) may omit it, and then it reads as remove.
    const Json mode = report.value("mode", Json());
    if ((!required && mode.is_null()) || mode == "detect" || mode == "remove") {
        row.detectOnly = mode == "detect";
        return true;
    }
    reason = "\"mode\" is neither detect nor remove";
    return false;
}

// {"tool": "zorvak-scan", "machine", "mode", "notScanned": {"at", "task", "error", "unreachable"}}
bool ParseNotScanned(const Json& report, const WString& file, ReportRow& row, std::string& reason)
{
    // A not-scanned record skips the exit code and findings checks and takes the usage exit code.
    // E.g. task "copy", error "timeout", unreachable true gives the one finding line "unreachable:
    // copy: timeout" and the reason "not scanned: unreachable: copy: timeout". Only a boolean true
    // for "unreachable" adds the prefix.
    const Json& record = report["notScanned"];
    if (!record.is_object() || !Member(record, "task").is_string() || !Member(record, "error").is_string()) {
        reason = "\"notScanned\" does not name the task and the error";
        return false;
    }
    row.kind = RowKind::NotScanned;
    row.exitCode = kExitUsage;
    row.startedAt = TextOf(Member(record, "at"));
    FindingRow line;
    line.kind = "not-scanned";
    line.reason = (Member(record, "unreachable") == true ? WString(TEXT("unreachable: ")) : WString()) +
                  TextOf(record["task"]) + TEXT(": ") + TextOf(record["error"]);
    AddReason(row, TEXT("not scanned: ") + line.reason);
    row.findings.push_back(line);
    return ReadMode(report, row, reason, false) && ReadMachine(report, file, row, reason);
}

// Only what the summary reads is kept: the log can be most of a report.
bool KeepMember(int depth, Json::parse_event_t event, Json& parsed)
{
    // Parser callback: returning false at the top-level key "log" drops that member before it is
    // built, while a "log" nested deeper is kept.
    return !(depth == 1 && event == Json::parse_event_t::key && parsed == "log");
}

} // namespace

bool ParseReport(const std::string& text, const WString& file, ReportRow& row, std::string& reason)
{
    // Parsing without exceptions gives a discarded value on bad JSON instead of throwing.
    const Json report = Json::parse(text, KeepMember, false);
    if (report.is_discarded() || !report.is_object()) {
        reason = "not JSON, or not one JSON object";
        return false;
    }
    if (!report.contains("tool") || report["tool"] != "zorvak-scan") {
        reason = "not a zorvak-scan report";
        return false;
    }
    // Reset only after the tool check, so a file that is not a report leaves row untouched. A
    // later failure leaves the row half filled, and the caller then drops it.
    row = ReportRow();
    row.file = file;
    // A not-scanned record wins over anything else the object holds.
    if (report.contains("notScanned"))
        return ParseNotScanned(report, file, row, reason);
    if (!ReadMode(report, row, reason, true))
        return false;
    const Json exitCode = report.value("exitCode", Json());
    if (!exitCode.is_number_integer() || exitCode.get<long long>() < 0 || exitCode.get<long long>() > 5) {
        reason = "\"exitCode\" is not 0, 1, 2, 3, 4 or 5";
        return false;
    }
    row.exitCode = exitCode.get<int>();
    row.startedAt = TextOf(Member(report, "startedAt"));
    row.finishedAt = TextOf(Member(report, "finishedAt"));
    if (!ReadFindings(report.value("findings", Json()), row, reason) ||
        !ReadRebootRequired(report, row, reason) || !ReadMachine(report, file, row, reason))
        return false;
    GatherReasons(report, row);
    return true;
}

// The order decides: a detect-only run that found something is Found even with remains, and
// remains (or their exit code) beat usage, unrecorded and reboot. E.g. remains 1 with the reboot
// exit code gives Remains.
HostState StateOf(const ReportRow& row)
{
    switch (row.kind) {
    case RowKind::NotScanned:
        return HostState::NotScanned;
    case RowKind::NoRecord:
        return HostState::NoRecord;
    case RowKind::Unread:
        return HostState::Unread;
    case RowKind::Report:
        break;
    }
    if (row.detectOnly && row.found != 0)
        return HostState::Found;
    if (row.remains != 0 || row.exitCode == kExitRemains)
        return HostState::Remains;
    // The report is there: what it could not read or look at is in its reasons.
    if (row.exitCode == kExitUsage)
        return HostState::Incomplete;
    if (row.exitCode == kExitUnrecorded)
        return HostState::Unrecorded;
    if (row.pendingReboot.value_or(0) != 0 || row.exitCode == kExitReboot)
        return HostState::PendingReboot;
    return row.found != 0 ? HostState::Removed : HostState::Clean;
}

namespace {

// Default style ranks by index, so code 4 ranks 2 and code 2 ranks 4; a code outside 0 to 5 ranks
// 5, as bad as remains. In deploy style every code but the three named ranks worst.
int Rank(int code, ExitCodeStyle style)
{
    if (style == ExitCodeStyle::Default) {
        // 0 clean < 1 removed < 4 a reboot to finish < 5 not on record < 2 not scanned < 3 remains
        static const int kRanks[] = {0, 1, 4, 5, 2, 3};
        return code >= 0 && code <= 5 ? kRanks[code] : 5;
    }
    switch (code) {
    case kDeploySuccess:
        return 0;
    case kDeployRebootPending:
        return 1;
    case kDeployNotScanned:
        return 2;
    default:
        return 3;
    }
}

int Worse(int a, int b, ExitCodeStyle style)
{
    // Ties keep a, so the first code of a given rank stays.
    return Rank(b, style) > Rank(a, style) ? b : a;
}

WString PendingText(const std::optional<unsigned>& pending)
{
    if (!pending)
        return TEXT("-");
    // Unknown "-", 0 "no", 1 "yes", and larger counts as the number itself.
    return *pending == 0 ? WString(TEXT("no")) : *pending == 1 ? WString(TEXT("yes")) : Number(*pending);
}

WString ReasonsText(const ReportRow& row)
{
    WString text;
    for (const WString& reason : row.reasons)
        text += (text.empty() ? WString() : WString(TEXT("; "))) + reason;
    return text;
}

WString ModeText(const ReportRow& row)
{
    if (row.kind == RowKind::NoRecord)
        return TEXT("-");
    return row.detectOnly ? TEXT("detect") : TEXT("remove");
}

// What a report does not say (a host not scanned has no counts): "-" on the table, empty in CSV.
std::vector<WString> Cells(const ReportRow& row, const WString& none)
{
    // Nine cells, in the order of the headers of SummaryTable and SummaryCsv. Rows without a
    // report fill the five count and exit columns with none.
    if (row.kind != RowKind::Report)
        return {row.machine, ModeText(row), none, none, none, none, none, row.file, ReasonsText(row)};
    return {row.machine,          ModeText(row),
            Number(row.found),    Number(row.removed),
            Number(row.remains),  row.pendingReboot ? PendingText(row.pendingReboot) : none,
            Number(row.exitCode), row.file,
            ReasonsText(row)};
}

} // namespace

SummaryTotals TotalsOf(const std::vector<ReportRow>& rows, size_t skipped, ExitCodeStyle style)
{
    SummaryTotals totals;
    totals.skipped = skipped;
    // Starts from the clean code in the given style, so no report can lower it.
    totals.worst = ExitCodeIn(style, kExitClean, false, false);
    // Any skipped file already rules out a clean result.
    bool shownClean = skipped == 0;
    for (const ReportRow& row : rows) {
        // Non-report rows give no exit code of their own; they only clear shownClean, which adds
        // the usage code at the end.
        if (row.kind != RowKind::Report) {
            // A host that was not scanned has not been shown clean.
            totals.notScanned += row.kind == RowKind::NotScanned ? 1 : 0;
            totals.noRecord += row.kind == RowKind::NoRecord ? 1 : 0;
            shownClean = false;
            continue;
        }
        ++totals.reports;
        totals.found += row.found;
        totals.removed += row.removed;
        totals.remains += row.remains;
        const bool pending = row.pendingReboot.value_or(0) != 0;
        totals.rebootPending += pending ? 1 : 0;
        totals.worst = Worse(totals.worst, ExitCodeIn(style, row.exitCode, row.detectOnly, pending), style);
    }
    // A machine whose report can't be read has not been shown clean.
    if (!shownClean || rows.empty())
        totals.worst = Worse(totals.worst, ExitCodeIn(style, kExitUsage, false, false), style);
    return totals;
}

std::vector<WString> SummaryTable(const std::vector<ReportRow>& rows)
{
    // Cells are escaped before widths are taken, so a control character counts as its four-unit
    // escape, just as the terminal will show it.
    std::vector<std::vector<WString>> table = {{TEXT("machine"), TEXT("mode"), TEXT("found"), TEXT("removed"),
                                                TEXT("remains"), TEXT("pending-reboot"), TEXT("exit"),
                                                TEXT("report"), TEXT("reasons")}};
    // Escaped before the columns are measured, as the terminal will show them.
    for (const ReportRow& row : rows) {
        std::vector<WString> cells = Cells(row, TEXT("-"));
        for (WString& cell : cells)
            cell = EscapeControls(cell);
        table.push_back(cells);
    }
    std::vector<size_t> widths(table[0].size(), 0);
    for (const auto& cells : table) {
        for (size_t i = 0; i < cells.size(); ++i)
            widths[i] = std::max(widths[i], cells[i].size());
    }
    std::vector<WString> lines;
    for (const auto& cells : table) {
        WString line;
        for (size_t i = 0; i < cells.size(); ++i) {
            // Names and the file go left, counts right; the last column is not padded.
            const WString pad(widths[i] - cells[i].size(), TEXT(' '));
            // Columns 0 and 1 and the last two (report, reasons) go left; the counts between them
            // go right.
            const bool left = i == 0 || i == 1 || i + 2 >= cells.size();
            if (i != 0)
                line += TEXT("  ");
            line += i + 1 == cells.size() ? cells[i] : left ? cells[i] + pad : pad + cells[i];
        }
        // Trims the spaces a blank final cell leaves behind.
        while (!line.empty() && line.back() == TEXT(' '))
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

WString TotalsLine(const SummaryTotals& totals)
{
    // E.g. "total: 3 reports, found 2, removed 1, remains 1, pending reboot 0; exit 3". The
    // not-scanned, no-record and skipped parts appear only when non-zero.
    WString line = TEXT("total: ") + Number(totals.reports) + TEXT(" reports, found ") +
                   Number(totals.found) + TEXT(", removed ") + Number(totals.removed) + TEXT(", remains ") +
                   Number(totals.remains) + TEXT(", pending reboot ") + Number(totals.rebootPending);
    if (totals.notScanned != 0)
        line += TEXT(", ") + Number(totals.notScanned) + TEXT(" not scanned");
    if (totals.noRecord != 0)
        line += TEXT(", ") + Number(totals.noRecord) + TEXT(" without a record");
    if (totals.skipped != 0)
        line += TEXT(", ") + Number(totals.skipped) + TEXT(" skipped");
    return line + TEXT("; exit ") + Number(totals.worst);
}

std::vector<WString> SummaryCsv(const std::vector<ReportRow>& rows, bool forTerminal)
{
    std::vector<WString> lines = {
        TEXT("machine,mode,found,removed,remains,pending_reboot,exit,report,reasons")};
    for (const ReportRow& row : rows)
        lines.push_back(CsvRecord(Cells(row, WString()), forTerminal));
    return lines;
}

namespace {

WString SkipReason(const FileText& file)
{
    // Empty only for a file read whole, whose reason, if any, comes later from ParseReport.
    switch (file.result) {
    case FileText::Result::NotRegular:
        return TEXT("not a regular file");
    case FileText::Result::TooLarge:
        return Number(file.size) + TEXT(" bytes, more than a report may have (") + Number(kLargestReport) +
               TEXT(")");
    case FileText::Result::Failed:
        return TEXT("can't be read: ") + file.error;
    case FileText::Result::Read:
        break;
    }
    return WString();
}

// Each file as a row; a file that is no report is named and left out of the rows.
std::vector<ReportRow> ReadReports(const std::vector<WString>& files, std::vector<ReportRow>& unread,
                                   Output& output)
{
    std::vector<ReportRow> rows;
    // Every failed file is both announced through Problem and kept as an Unread row named by its
    // stem and reason. Only parsed reports go into the returned rows.
    for (const WString& file : files) {
        const FileText text = ReadRegularFile(file, kLargestReport);
        WString why = SkipReason(text);
        std::string reason;
        ReportRow row;
        if (text.result == FileText::Result::Read) {
            if (ParseReport(text.text, file, row, reason)) {
                rows.push_back(std::move(row));
                continue;
            }
            why = FromUtf8(reason);
        }
        output.Problem(TEXT("skipped ") + file + TEXT(": ") + why);
        ReportRow skipped;
        skipped.kind = RowKind::Unread;
        skipped.file = file;
        skipped.machine = Stem(file);
        skipped.reasons = {why};
        unread.push_back(std::move(skipped));
    }
    return rows;
}

// An expected host is accounted for by a file of its name, as the role names them, or by a
// report of its machine.
void AddMissingHosts(const std::vector<WString>& expected, const std::vector<ReportRow>& unread,
                     std::vector<ReportRow>& rows, Output& output)
{
    // A host counts as seen by the stem of any file, read or not, or by a report's machine name.
    // The set compares exactly, so a name differing in case is missing. Inserting the host as well
    // makes a repeated expected host report once.
    std::set<WString> seen;
    const auto see = [&seen](const std::vector<ReportRow>& list) {
        for (const ReportRow& row : list) {
            seen.insert(Stem(row.file));
            seen.insert(row.machine);
        }
    };
    see(rows);
    see(unread);
    for (const WString& host : expected) {
        if (!seen.insert(host).second)
            continue;
        output.Problem(TEXT("no record of ") + host);
        ReportRow missing;
        missing.kind = RowKind::NoRecord;
        missing.machine = host;
        missing.exitCode = kExitUsage;
        missing.reasons = {TEXT("no record")};
        FindingRow line;
        line.kind = "no-record";
        line.reason = TEXT("no record");
        missing.findings.push_back(line);
        // Missing hosts join the rows, so TotalsOf counts them as no-record and raises the exit
        // code to usage.
        rows.push_back(std::move(missing));
    }
}

void WriteRows(const SummaryRequest& request, const std::vector<ReportRow>& rows, const SummaryTotals& totals,
               Output& output)
{
    // Precedence: findings as JSON lines, then either CSV, then the table with its totals line;
    // jsonl without findings falls through to the summary forms.
    if (request.findings && request.jsonl) {
        for (const WString& line : FindingsJsonLines(rows))
            output.Record(line);
    } else if (request.findings || request.csv) {
        // A record ends in LF: the CR before it makes CRLF.
        for (const WString& line :
             request.findings ? FindingsCsv(rows, request.terminal) : SummaryCsv(rows, request.terminal))
            output.Record(line + TEXT("\r"));
    } else {
        for (const WString& line : SummaryTable(rows))
            output.Line(line);
        output.Line(TotalsLine(totals));
    }
}

} // namespace

int SummaryCommand(const SummaryRequest& request, Output& output)
{
    // A bad expected-hosts list stops the command before any report is read, with the usage code.
    std::vector<WString> expected;
    if (!request.expectHosts.empty()) {
        WString why;
        if (!ReadExpectedHosts(request.expectHosts, expected, why)) {
            output.Problem(TEXT("--expect-hosts ") + request.expectHosts + TEXT(": ") + why);
            return ExitCodeIn(request.style, kExitUsage, false, false);
        }
    }
    std::vector<ReportRow> unread;
    std::vector<ReportRow> rows = ReadReports(request.files, unread, output);
    AddMissingHosts(expected, unread, rows, output);
    // Unread rows reach the totals only as the skipped count, not as rows.
    SummaryTotals totals = TotalsOf(rows, unread.size(), request.style);
    if (!request.html.empty()) {
        ReportFile page;
        // The page alone lists the unread files beside the reports.
        std::vector<ReportRow> all = rows;
        all.insert(all.end(), unread.begin(), unread.end());
        if (!page.Create(request.html) || !page.Commit(SummaryPage(all, TotalsLine(totals)))) {
            output.Problem(TEXT("can't write the page ") + request.html + TEXT(": ") + LastSystemError());
            // A page that can't be written worsens the exit code to the unrecorded one, but the
            // lines are still written.
            totals.worst =
                Worse(totals.worst, ExitCodeIn(request.style, kExitUnrecorded, false, false), request.style);
        }
    }
    WriteRows(request, rows, totals, output);
    return totals.worst;
}
