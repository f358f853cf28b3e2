// Why a driver file stays: the run's own rename and delete say nothing, so the responder
// makes the same two attempts once more and keeps what each call answered.
#pragma once

#include <windows.h>

#include <vector>

#include "Findings.h"
#include "Output.h"
#include "RunLog.h"
#include "Survey.h"
#include "Volume.h"

// For each driver file that remains: the rename to its quarantine name (never replacing),
// else the delete. Whether it went is read from a survey after it (removed by the
// follow-up); one that stays keeps both errors and is said in one line on output and in
// the log; on Windows its rename is then queued for the next boot (outcome PendingReboot).
void TryRemainsAgain(std::vector<Finding>& findings, const SurveyResult& before, RunLog& runLog, Output& output);

// Each file held through the scan run for its services (deferred): quarantined now that they
// are disabled, else kept with the reason. Whether it went is read from a survey after it.
void QuarantineAfterServices(std::vector<Finding>& findings, const SurveyResult& before, RunLog& runLog,
                             Output& output);

// The words for a Win32 error that scripts read in the report: "read-only file system",
// "access denied", "name taken", "sharing violation", ...; "error N" for any other.
std::string ErrorName(DWORD error);

// The one line that says what a read-only volume means and what to do; empty when writable.
WString ReadOnlyAdvice(const VolumeFacts& volume, const WString& directory);
