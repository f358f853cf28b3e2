// A row for each finding of a fleet's reports: CSV and JSON Lines.
#pragma once

#include <vector>

#include "Summary.h"
#include "WString.h"

// "rtl8139 (ControlSet001)=boot; other=disabled (was system)"; "unknown" when the services
// could not be read; empty for a kind that names none.
WString ServicesText(const FindingRow& finding);

// With a header; each line without its end, which is CRLF.
std::vector<WString> FindingsCsv(const std::vector<ReportRow>& rows, bool forTerminal);
// One JSON object a line, in ASCII, so that no name can reach a terminal as a control.
std::vector<WString> FindingsJsonLines(const std::vector<ReportRow>& rows);
