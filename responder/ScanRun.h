// A scan of the machine, or with --detect-only its survey alone, and the run's report.
#pragma once

#include "Options.h"
#include "RunLog.h"

// Returns the exit status; the report, when asked for, says the same.
int ScanCommand(const Options& options, CRunLog& runLog);
