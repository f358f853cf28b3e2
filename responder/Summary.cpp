#include "Summary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "ExitCodes.h"
#include "HostName.h"
#include "ShownText.h"
#include "FilePtr.h"
#include "System.h"
#include "Utf8.h"

namespace {

using Json = nlohmann::json;

// A report is one line of JSON; anything far larger is not one.
constexpr size_t kLargestReport = 256u << 20;

bool ReadWhole(const WString& path, std::string& text)
{
    FilePtr file(OpenFile(path, "rb"));
    if (!file)
        return false;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0) {
        text.append(buffer, got);
        if (text.size() > kLargestReport)
            return false;
    }
    return std::ferror(file.get()) == 0;
}

WString Stem(const WString& path)
{
    const size_t slash = path.find_last_of(TEXT("/\\"));
    WString name = slash == WString::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind(TEXT('.'));
    return dot == WString::npos || dot == 0 ? name : name.substr(0, dot);
}

bool CountFindings(const Json& findings, ReportRow& row, std::string& reason)
{
    if (!findings.is_array()) {
        reason = "\"findings\" is not a list";
        return false;
    }
    for (const Json& finding : findings) {
        const Json* outcome =
            finding.is_object() && finding.contains("outcome") ? &finding["outcome"] : nullptr;
        if (outcome == nullptr || !outcome->is_string() ||
            (*outcome != "removed" && *outcome != "remains" && *outcome != "not-acted" &&
             *outcome != "pending-reboot")) {
            reason = "a finding without a known \"outcome\"";
            return false;
        }
        ++row.found;
        if (*outcome == "removed")
            ++row.removed;
        else if (*outcome == "pending-reboot")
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
    if (!value.get<bool>())
        row.pendingReboot = 0u;
    else if (row.pendingReboot.value_or(0) == 0)
        row.pendingReboot = 1u;
    return true;
}

bool ReadMachine(const Json& report, const WString& file, ReportRow& row, std::string& reason)
{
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
    return Rank(b, style) > Rank(a, style) ? b : a;
}

template <typename T> WString Number(T value)
{
    return FromUtf8(std::to_string(value));
}

WString PendingText(const std::optional<unsigned>& pending)
{
    if (!pending)
        return TEXT("-");
    return *pending == 0 ? WString(TEXT("no")) : *pending == 1 ? WString(TEXT("yes")) : Number(*pending);
}

std::vector<WString> Cells(const ReportRow& row)
{
    return {row.machine,          row.detectOnly ? TEXT("detect") : TEXT("remove"),
            Number(row.found),    Number(row.removed),
            Number(row.remains),  PendingText(row.pendingReboot),
            Number(row.exitCode), row.file};
}

std::string CsvField(const WString& text)
{
    const std::string field = ShownBytes(text);
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

} // namespace

bool ParseReport(const std::string& text, const WString& file, ReportRow& row, std::string& reason)
{
    const Json report = Json::parse(text, nullptr, false);
    if (report.is_discarded() || !report.is_object()) {
        reason = "not JSON, or not one JSON object";
        return false;
    }
    if (!report.contains("tool") || report["tool"] != "zorvak-scan") {
        reason = "not a zorvak-scan report";
        return false;
    }
    const Json mode = report.value("mode", Json());
    if (mode != "detect" && mode != "remove") {
        reason = "\"mode\" is neither detect nor remove";
        return false;
    }
    const Json exitCode = report.value("exitCode", Json());
    if (!exitCode.is_number_integer() || exitCode.get<long long>() < 0 || exitCode.get<long long>() > 5) {
        reason = "\"exitCode\" is not 0, 1, 2, 3, 4 or 5";
        return false;
    }
    row = ReportRow();
    row.file = file;
    row.detectOnly = mode == "detect";
    row.exitCode = exitCode.get<int>();
    return CountFindings(report.value("findings", Json()), row, reason) &&
           ReadRebootRequired(report, row, reason) && ReadMachine(report, file, row, reason);
}

SummaryTotals TotalsOf(const std::vector<ReportRow>& rows, size_t skipped, ExitCodeStyle style)
{
    SummaryTotals totals;
    totals.reports = rows.size();
    totals.skipped = skipped;
    totals.worst = ExitCodeIn(style, kExitClean, false, false);
    for (const ReportRow& row : rows) {
        totals.found += row.found;
        totals.removed += row.removed;
        totals.remains += row.remains;
        const bool pending = row.pendingReboot.value_or(0) != 0;
        totals.rebootPending += pending ? 1 : 0;
        totals.worst = Worse(totals.worst, ExitCodeIn(style, row.exitCode, row.detectOnly, pending), style);
    }
    // A machine whose report can't be read has not been shown clean.
    if (skipped != 0 || rows.empty())
        totals.worst = Worse(totals.worst, ExitCodeIn(style, kExitUsage, false, false), style);
    return totals;
}

std::vector<WString> SummaryTable(const std::vector<ReportRow>& rows)
{
    std::vector<std::vector<WString>> table = {{TEXT("machine"), TEXT("mode"), TEXT("found"), TEXT("removed"),
                                                TEXT("remains"), TEXT("pending-reboot"), TEXT("exit"),
                                                TEXT("report")}};
    for (const ReportRow& row : rows)
        table.push_back(Cells(row));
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
            const bool left = i == 0 || i == 1 || i + 1 == cells.size();
            if (i != 0)
                line += TEXT("  ");
            line += i + 1 == cells.size() ? cells[i] : left ? cells[i] + pad : pad + cells[i];
        }
        lines.push_back(line);
    }
    return lines;
}

WString TotalsLine(const SummaryTotals& totals)
{
    WString line = TEXT("total: ") + Number(totals.reports) + TEXT(" reports, found ") +
                   Number(totals.found) + TEXT(", removed ") + Number(totals.removed) + TEXT(", remains ") +
                   Number(totals.remains) + TEXT(", pending reboot ") + Number(totals.rebootPending);
    if (totals.skipped != 0)
        line += TEXT(", ") + Number(totals.skipped) + TEXT(" skipped");
    return line + TEXT("; exit ") + Number(totals.worst);
}

std::vector<WString> SummaryCsv(const std::vector<ReportRow>& rows)
{
    std::vector<WString> lines = {TEXT("machine,mode,found,removed,remains,pending_reboot,exit,report")};
    for (const ReportRow& row : rows) {
        std::vector<WString> cells = Cells(row);
        if (!row.pendingReboot)
            cells[5].clear();
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i)
            line += (i == 0 ? "" : ",") + CsvField(cells[i]);
        lines.push_back(FromUtf8Escaped(line));
    }
    return lines;
}

int SummaryCommand(const std::vector<WString>& files, bool csv, ExitCodeStyle style, Output& output)
{
    std::vector<ReportRow> rows;
    size_t skipped = 0;
    for (const WString& file : files) {
        std::string text;
        std::string reason = "can't be read";
        ReportRow row;
        if (ReadWhole(file, text) && ParseReport(text, file, row, reason)) {
            rows.push_back(row);
            continue;
        }
        ++skipped;
        output.Problem(TEXT("skipped ") + file + TEXT(": ") + FromUtf8(reason));
    }
    const SummaryTotals totals = TotalsOf(rows, skipped, style);
    if (csv) {
        // A record ends in LF: the CR before it makes CRLF.
        for (const WString& line : SummaryCsv(rows))
            output.Record(line + TEXT("\r"));
    } else {
        for (const WString& line : SummaryTable(rows))
            output.Line(line);
        output.Line(TotalsLine(totals));
    }
    return totals.worst;
}
