// CSV for spreadsheets and scripts (RFC 4180), with the text of a swept disk in its cells.
#pragma once

#include <string>
#include <vector>

#include "WString.h"

// One field: a cell that a spreadsheet would take for a formula (it begins with =, +, -, @,
// a tab or a CR) gets a leading ', as spreadsheet users expect; a field with a comma, a
// quote or a line end is quoted. forTerminal: controls escaped as on every other line first.
std::string CsvField(const WString& text, bool forTerminal);

// One record, without its line end.
WString CsvRecord(const std::vector<WString>& cells, bool forTerminal);
