/*
 * Reads and writes the plain-text record kept beside a quarantined file. The record holds an
 * optional #hive-copy line, then one tab-separated line per service with name, Start and, when
 * known, the control set, then any lines refused earlier, written back verbatim. ParseRecord sorts
 * each line into one of those three kinds. MergeRecords folds an earlier record into a newer one,
 * so a later disabling run keeps what an earlier one stored.
 */
#include "ServiceRecord.h"

#include "Utf8.h"

namespace {

constexpr char kHiveCopy[] = "#hive-copy";

std::vector<std::string> Columns(const std::string& line)
{
    std::vector<std::string> columns;
    size_t start = 0;
    // Example: a, tab, 3, tab, X gives the columns a, 3 and X; a trailing tab yields an empty last
    // column.
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        columns.push_back(line.substr(start, tab - start));
    columns.push_back(line.substr(start));
    return columns;
}

bool SameService(const RecordEntry& a, const RecordEntry& b)
{
    return a.name == b.name && a.controlSet == b.controlSet;
}

} // namespace

WString HiveCopyLine(const WString& path)
{
    return FromUtf8(kHiveCopy) + TEXT("\t") + path;
}

std::string FormatRecord(const ServiceRecord& record)
{
    std::string text;
    if (!record.hiveCopy.empty())
        text += ToUtf8(HiveCopyLine(record.hiveCopy)) + "\n";
    for (const RecordEntry& entry : record.entries) {
        text += ToUtf8(entry.name) + "\t" + std::to_string(entry.start);
        if (!entry.controlSet.empty())
            text += "\t" + ToUtf8(entry.controlSet);
        text += "\n";
    }
    for (const WString& line : record.refused)
        text += ToUtf8(line) + "\n";
    return text;
}

ServiceRecord ParseRecord(const std::string& text)
{
    ServiceRecord record;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const std::vector<std::string> columns = Columns(line);
        // A #hive-copy line with an empty path fails the entry check as well and is refused. A
        // later hive-copy line replaces an earlier one.
        if (columns.size() == 2 && columns[0] == kHiveCopy && !columns[1].empty()) {
            record.hiveCopy = FromUtf8(columns[1]);
            continue;
        }
        // Start 0 to 4 is all this tool ever changed to 4.
        const bool sound = (columns.size() == 2 || (columns.size() == 3 && !columns[2].empty())) &&
                           !columns[0].empty() && columns[1].size() == 1 && columns[1][0] >= '0' &&
                           columns[1][0] <= '4';
        if (!sound) {
            record.refused.push_back(FromUtf8(line));
            continue;
        }
        // Example: Foo, tab, 3, tab, ControlSet001 becomes Foo in ControlSet001 with Start 3; with
        // only two columns the control set stays empty.
        record.entries.push_back({FromUtf8(columns[0]),
                                  columns.size() == 3 ? FromUtf8(columns[2]) : WString(),
                                  static_cast<DWORD>(columns[1][0] - '0')});
    }
    return record;
}

ServiceRecord MergeRecords(const ServiceRecord& earlier, const ServiceRecord& later)
{
    // later's entries come first and win for the same name and control set. earlier's refused
    // lines replace later's, and earlier's hive copy is kept only when later has none.
    ServiceRecord merged = later;
    for (const RecordEntry& entry : earlier.entries) {
        bool replaced = false;
        for (const RecordEntry& newer : later.entries)
            replaced = replaced || SameService(entry, newer);
        if (!replaced)
            merged.entries.push_back(entry);
    }
    merged.refused = earlier.refused;
    if (merged.hiveCopy.empty())
        merged.hiveCopy = earlier.hiveCopy;
    return merged;
}
