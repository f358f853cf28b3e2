// The fleet summary as one page a responder can hand on: no script, nothing fetched.
#pragma once

#include <string>
#include <vector>

#include "Summary.h"
#include "WString.h"

// Text for an HTML page: controls escaped as on a terminal (\xHH), then &, <, >, " and ' as
// character references, so that a name from a swept disk stays text.
std::string HtmlText(const WString& text);

// UTF-8 HTML: the hosts grouped by state, the worst first, each finding with its reason.
std::string SummaryPage(const std::vector<ReportRow>& rows, const WString& totals);
