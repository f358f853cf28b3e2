/*
 * Flattens each report row's findings into one CSV record or one JSON object apiece, row by row
 * and then finding by finding, repeating the row's machine, start time and file on each. Missing
 * numbers and texts become empty fields in CSV and null in JSON, and services become one text in
 * CSV and a list of objects in JSON.
 */
#include "FindingRows.h"

#include <nlohmann/json.hpp>

#include <string>

#include "Csv.h"
#include "ServiceFindings.h"
#include "Utf8.h"

namespace {

using Json = nlohmann::ordered_json;

// An absent value gives an empty field, not 0.
template <typename T> WString OptionalNumber(const std::optional<T>& value)
{
    return value ? FromUtf8(std::to_string(*value)) : WString();
}

Json OptionalJson(const std::optional<unsigned long long>& value)
{
    return value ? Json(*value) : Json();
}

Json TextJson(const WString& text)
{
    // An empty text is written as null, so empty and absent read alike.
    return text.empty() ? Json() : Json(ToUtf8(text));
}

Json ServicesJson(const FindingRow& finding)
{
    // Null whenever the finding holds no list, while an empty list stays an empty array.
    if (!finding.services)
        return Json();
    Json list = Json::array();
    for (const ServiceState& service : *finding.services)
        list.push_back({{"name", ToUtf8(service.name)},
                        {"controlSet", TextJson(service.controlSet)},
                        {"start", OptionalJson(service.start)},
                        {"disabledFrom", OptionalJson(service.disabledFrom)}});
    return list;
}

} // namespace

WString ServicesText(const FindingRow& finding)
{
    // A kind that names no services gives an empty field, kept apart from "unknown" for services
    // that could not be read.
    if (!finding.hasServices)
        return WString();
    if (!finding.services)
        return TEXT("unknown");
    WString text;
    for (const ServiceState& service : *finding.services) {
        WString state = service.start ? StartName(*service.start) : WString(TEXT("unknown"));
        if (service.disabledFrom)
            state += TEXT(" (was ") + StartName(*service.disabledFrom) + TEXT(")");
        const WString where =
            service.controlSet.empty() ? WString() : TEXT(" (") + service.controlSet + TEXT(")");
        // Entries are joined by "; ", each written as the name, then the control set in brackets
        // when there is one, then "=" and the state.
        text += (text.empty() ? WString() : WString(TEXT("; "))) + service.name + where + TEXT("=") + state;
    }
    return text;
}

std::vector<WString> FindingsCsv(const std::vector<ReportRow>& rows, bool forTerminal)
{
    std::vector<WString> lines = {
        TEXT("machine,started_at,kind,path,pid,tid,sha256,outcome,reason,services,report")};
    for (const ReportRow& row : rows)
        for (const FindingRow& finding : row.findings)
            lines.push_back(
                CsvRecord({row.machine, row.startedAt, FromUtf8(finding.kind), finding.path,
                           OptionalNumber(finding.pid), OptionalNumber(finding.tid), FromUtf8(finding.sha256),
                           FromUtf8(finding.outcome), finding.reason, ServicesText(finding), row.file},
                          forTerminal));
    return lines;
}

std::vector<WString> FindingsJsonLines(const std::vector<ReportRow>& rows)
{
    std::vector<WString> lines;
    for (const ReportRow& row : rows)
        for (const FindingRow& finding : row.findings) {
            Json line;
            line["machine"] = ToUtf8(row.machine);
            line["startedAt"] = TextJson(row.startedAt);
            line["kind"] = finding.kind;
            line["path"] = TextJson(finding.path);
            line["pid"] = OptionalJson(finding.pid);
            line["tid"] = OptionalJson(finding.tid);
            line["sha256"] = finding.sha256.empty() ? Json() : Json(finding.sha256);
            line["outcome"] = finding.outcome.empty() ? Json() : Json(finding.outcome);
            line["reason"] = TextJson(finding.reason);
            line["services"] = ServicesJson(finding);
            line["report"] = TextJson(row.file);
            lines.push_back(FromUtf8(line.dump(-1, ' ', true, Json::error_handler_t::replace)));
        }
    return lines;
}
