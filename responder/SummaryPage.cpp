/*
 * Renders the fleet summary as one self-contained HTML page. SummaryPage writes a head whose
 * Content-Security-Policy allows only the inline style. It then walks kStates in order, gathers
 * every row whose StateOf matches each state into host sections, and gives a heading with a count
 * only to states that some host has. HostSection and FindingLine build each host's paragraph and
 * findings table, and every piece of report text passes through HtmlText, which escapes controls
 * and then the five HTML metacharacters.
 */
#include "SummaryPage.h"

#include <string>

#include "FindingRows.h"
#include "ShownText.h"
#include "Utf8.h"

namespace {

struct StateLook {
    HostState state;
    const char* words; // beside the colour, for whoever can't tell the colours apart
    const char* colour;
};

// The order of this table is the page's order, worst first, following HostState. A state left out
// of it gets no section, and hosts in that state would not appear at all.
constexpr StateLook kStates[] = {
    {HostState::Remains, "something remains", "#c62828"},
    {HostState::NotScanned, "not scanned", "#6a1b9a"},
    {HostState::Incomplete, "not fully scanned: see the reasons", "#6a1b9a"},
    {HostState::NoRecord, "no record", "#6a1b9a"},
    {HostState::Unread, "report not read", "#6a1b9a"},
    {HostState::Found, "found (detect only: nothing changed)", "#c62828"},
    {HostState::Unrecorded, "not on record: the log or the report could not be written", "#ef6c00"},
    {HostState::PendingReboot, "removed at the next boot: restart it", "#ef6c00"},
    {HostState::Removed, "cleaned", "#2e7d32"},
    {HostState::Clean, "clean", "#2e7d32"},
};

std::string Cell(const WString& text)
{
    return "<td>" + HtmlText(text) + "</td>";
}

std::string FindingLine(const FindingRow& finding)
{
    WString where = finding.path;
    if (finding.pid)
        where += (where.empty() ? WString() : WString(TEXT(" "))) +
                 FromUtf8("pid " + std::to_string(*finding.pid));
    if (finding.tid)
        where += FromUtf8(", tid " + std::to_string(*finding.tid));
    return "<tr>" + Cell(FromUtf8(finding.kind)) + Cell(where) + Cell(FromUtf8(finding.sha256)) +
           Cell(FromUtf8(finding.outcome)) + Cell(finding.reason) + Cell(ServicesText(finding)) + "</tr>\n";
}

std::string HostSection(const ReportRow& row, const StateLook& look)
{
    std::string html =
        "<section class=\"host\">\n<h3><span class=\"badge\" style=\"background:" + std::string(look.colour) +
        "\">" + look.words + "</span> " + HtmlText(row.machine) + "</h3>\n<p>";
    // Only a scanner's report has a mode, times and counts; an empty startedAt shows as "time
    // unknown". The other row kinds show just their reasons and, when there is one, their file.
    if (row.kind == RowKind::Report)
        html += HtmlText(FromUtf8(row.detectOnly ? "detect" : "remove")) + ", " +
                HtmlText(row.startedAt.empty() ? WString(TEXT("time unknown")) : row.startedAt) + ": found " +
                std::to_string(row.found) + ", removed " + std::to_string(row.removed) + ", remains " +
                std::to_string(row.remains) + "; exit " + std::to_string(row.exitCode) + ". ";
    for (const WString& reason : row.reasons)
        html += HtmlText(reason) + ". ";
    if (!row.file.empty())
        html += "Report: <code>" + HtmlText(row.file) + "</code>";
    html += "</p>\n";
    // Rows that are not reports get no table, even when their findings hold a line.
    if (row.kind == RowKind::Report && !row.findings.empty()) {
        html += "<table>\n<tr><th>kind</th><th>path or process</th><th>SHA-256</th><th>outcome</th>"
                "<th>reason</th><th>services</th></tr>\n";
        for (const FindingRow& finding : row.findings)
            html += FindingLine(finding);
        html += "</table>\n";
    }
    return html + "</section>\n";
}

} // namespace

std::string HtmlText(const WString& text)
{
    std::string html;
    // Controls are escaped before the switch runs, so each byte that reaches it is either one of
    // the five replaced characters or copied as it is.
    for (const char c : ShownBytes(EscapeControls(text))) {
        switch (c) {
        case '&':
            html += "&amp;";
            break;
        case '<':
            html += "&lt;";
            break;
        case '>':
            html += "&gt;";
            break;
        case '"':
            html += "&quot;";
            break;
        case '\'':
            html += "&#39;";
            break;
        default:
            html += c;
        }
    }
    return html;
}

std::string SummaryPage(const std::vector<ReportRow>& rows, const WString& totals)
{
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        // Nothing is fetched and nothing runs, whatever a name holds.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
        "'unsafe-inline'\">\n"
        "<title>zorvak-scan: fleet summary</title>\n<style>\n"
        "body{font-family:sans-serif;margin:2em;color:#212121}\n"
        ".badge{color:#fff;padding:.1em .5em;border-radius:.3em;font-size:.9em}\n"
        "table{border-collapse:collapse;margin:.5em 0 1.5em}\n"
        "td,th{border:1px solid #bdbdbd;padding:.2em .5em;text-align:left;vertical-align:top}\n"
        "td{font-family:monospace;word-break:break-all}\n"
        "</style>\n</head>\n<body>\n<h1>zorvak-scan: fleet summary</h1>\n<p>" +
        HtmlText(totals) + "</p>\n";
    // Each state scans every row again. StateOf gives one state per row and each state is listed
    // once, so each host lands in exactly one section.
    for (const StateLook& look : kStates) {
        std::string section;
        size_t count = 0;
        for (const ReportRow& row : rows)
            if (StateOf(row) == look.state) {
                section += HostSection(row, look);
                ++count;
            }
        // An empty state gets no heading: with 3 hosts in Remains and none in NotScanned, the page
        // shows "something remains 3 hosts" and goes straight on to the next state that has any. A
        // single host reads "1 host".
        if (count != 0)
            html += "<h2><span class=\"badge\" style=\"background:" + std::string(look.colour) + "\">" +
                    look.words + "</span> " + std::to_string(count) + (count == 1 ? " host" : " hosts") +
                    "</h2>\n" + section;
    }
    return html + "</body>\n</html>\n";
}
