// A scan of the machine, or with detectOnly its survey alone, and the run's report.
#pragma once

#include "Output.h"
#include "RunLog.h"
#include "RunRecord.h"
#include "WString.h"

// Where the report goes: nowhere, onto the front end's record stream, or into a file.
struct ReportTarget {
    enum class Kind { None, Record, File };
    Kind kind = Kind::None;
    WString path; // kind File
};

struct ScanRequest {
    bool detectOnly = false;
    bool scanRunOnly = false; // no follow-up on the threads the scan run leaves
    WString systemRoot;       // the Windows directory swept, as the report names it
    ReportTarget report;
    bool describeMachine = false; // the report describes the modelled machine after the run
    bool summaryLine = false;     // the output ends with the run in one record
    bool keepServices = false;    // the registry left alone: no Start 4 for the quarantined files' services
};

// Returns the exit status; the report, when asked for, says the same. view may be null.
int ScanCommand(const ScanRequest& request, RunLog& runLog, RunView* view, Output& output);

// What the run did, for the one message of a record that could not be written.
WString RunEnding(int exitCode);
// exitCode, or kExitUnrecorded with one message when a log write failed.
int LogChecked(const RunLog& runLog, int exitCode, Output& output);
