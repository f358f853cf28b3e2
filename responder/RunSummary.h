// What one scan run sums up to, for its summary line.
#pragma once

#include <vector>

#include "DeployExitCodes.h"
#include "Findings.h"
#include "Report.h"

RunSummary RunSummaryOf(const RunFacts& facts, const std::vector<Finding>& findings, int exitCode);
