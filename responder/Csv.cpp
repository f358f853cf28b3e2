/*
 * Turns text into CSV fields and records: each cell is escaped if asked, made UTF-8, guarded
 * against formula reading and quoted where needed, and the record goes back to wide text.
 */
#include "Csv.h"

#include "ShownText.h"
#include "HostName.h"
#include "Utf8.h"

std::string CsvField(const WString& text, bool forTerminal)
{
    std::string field = ShownBytes(forTerminal ? EscapeControls(text) : text);
    if (!field.empty() && std::string("=+-@\t\r").find(field[0]) != std::string::npos)
        field.insert(0, 1, '\'');
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

WString CsvRecord(const std::vector<WString>& cells, bool forTerminal)
{
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i)
        line += (i == 0 ? "" : ",") + CsvField(cells[i], forTerminal);
    return FromUtf8Escaped(line);
}
