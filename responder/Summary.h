// The fleet summary: many reports read and checked, one row for each, the totals, CSV.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DeployExitCodes.h"
#include "Output.h"
#include "WString.h"

struct ReportRow {
    WString file;
    WString machine; // the report's, or the file's name when the report has none
    bool detectOnly = false;
    size_t found = 0;
    size_t removed = 0;
    size_t remains = 0;
    std::optional<unsigned> pendingReboot; // absent from the report: unknown
    int exitCode = 0;
};

// The row of one report's text, or false with the reason it is not a scanner's report.
bool ParseReport(const std::string& text, const WString& file, ReportRow& row, std::string& reason);

struct SummaryTotals {
    size_t reports = 0;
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
// RFC 4180, with a header; each line without its end, which is CRLF.
std::vector<WString> SummaryCsv(const std::vector<ReportRow>& rows);

// Reads each file, names as a problem each one skipped; the fleet's worst exit status.
int SummaryCommand(const std::vector<WString>& files, bool csv, ExitCodeStyle style, Output& output);
