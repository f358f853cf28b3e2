// What a removal says on a terminal once it is over: one line per finding, from the survey
// afterwards, and a closing line with the counts and the time taken.
#pragma once

#include <vector>

#include "Findings.h"
#include "Report.h"
#include "WString.h"

// "infected driver C:\...\x.sys: quarantined as C:\...\x.sys.qelbackup".
WString FindingLine(const Finding& finding);

// "found 2, removed 1, remains 1, unreadable 0, unexamined 0; 312 files judged in 0.4 s".
WString ClosingLine(const RunFacts& facts, const std::vector<Finding>& findings, unsigned elapsedMs);
