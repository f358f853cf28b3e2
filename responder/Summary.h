// The fleet summary: many reports read and checked, one row for each, the totals, CSV.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DeployExitCodes.h"
#include "Output.h"
#include "WString.h"

// A report is one line of JSON; one far larger is not read (docs/report.md).
constexpr size_t kLargestReport = 16u << 20;

struct ServiceState {
    WString name;
    WString controlSet; // offline: the control set that holds it
    std::optional<unsigned long long> start;
    std::optional<unsigned long long> disabledFrom; // the Start that --disable-services changed
};

// One finding of a report, or the one line of a host that was not scanned.
struct FindingRow {
    std::string kind;
    WString path;
    std::optional<unsigned long long> pid;
    std::optional<unsigned long long> tid;
    std::string sha256;
    std::string outcome;      // empty for a host that was not scanned
    WString reason;           // why it is not gone, or why the host was not scanned
    bool hasServices = false; // the kind names services (a driver file, a service of a quarantined file)
    std::optional<std::vector<ServiceState>> services; // null when they could not be read
};

// How a host stands, as the page groups them; the worst first.
enum class HostState {
    Remains,
    NotScanned,
    Incomplete,
    NoRecord,
    Unread,
    Found,
    Unrecorded,
    PendingReboot,
    Removed,
    Clean
};

// What a row stands for: a scanner's report, a record the role wrote for a host it could not
// scan, an expected host of which no file was given, or a file that could not be read.
enum class RowKind { Report, NotScanned, NoRecord, Unread };

struct ReportRow {
    WString file;
    WString machine; // the report's, or the file's name when the report has none
    RowKind kind = RowKind::Report;
    bool detectOnly = false;
    size_t found = 0;
    size_t removed = 0;
    size_t remains = 0;
    std::optional<unsigned> pendingReboot; // absent from the report: unknown
    int exitCode = 0;
    WString startedAt; // of a record that was not scanned: when that was recorded
    WString finishedAt;
    std::vector<FindingRow> findings;
    std::vector<WString> reasons; // what remains for, and what was not looked at
};

// The row of one report's text, or false with the reason it is not a scanner's report.
bool ParseReport(const std::string& text, const WString& file, ReportRow& row, std::string& reason);

HostState StateOf(const ReportRow& row);

struct SummaryTotals {
    size_t reports = 0;
    size_t notScanned = 0;
    size_t noRecord = 0; // expected hosts of which no file was given
    size_t skipped = 0;
    size_t found = 0;
    size_t removed = 0;
    size_t remains = 0;
    size_t rebootPending = 0; // machines
    int worst = 0;            // the fleet's exit status, in the given style
};

SummaryTotals TotalsOf(const std::vector<ReportRow>& rows, size_t skipped, ExitCodeStyle style);

// Aligned columns with a header, one line for each row, no line ends.
std::vector<WString> SummaryTable(const std::vector<ReportRow>& rows);
WString TotalsLine(const SummaryTotals& totals);
// RFC 4180, with a header; each line without its end, which is CRLF. forTerminal: controls
// in a cell escaped as on every other line.
std::vector<WString> SummaryCsv(const std::vector<ReportRow>& rows, bool forTerminal);

struct SummaryRequest {
    std::vector<WString> files;
    bool csv = false;
    bool findings = false; // a row per finding instead of one per report
    bool jsonl = false;    // those rows as JSON Lines
    WString html;          // a page to write, when given
    WString expectHosts;   // the inventory's host names, when given
    bool terminal = false; // standard output is a terminal
    ExitCodeStyle style = ExitCodeStyle::Default;
};

// Reads each file, names as a problem each one skipped; the fleet's worst exit status.
int SummaryCommand(const SummaryRequest& request, Output& output);
