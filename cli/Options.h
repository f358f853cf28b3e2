// The scanner's command line.
#pragma once

#include <string>
#include <vector>

#include "DeployExitCodes.h"
#include "ScanRun.h"
#include "WString.h"

enum class Command { Scan, Explain, ListQuarantine, Restore, RestoreAll, Summary, Help, Version };

struct Options {
    Command command = Command::Scan;
    WString root;
    WString machine;
    bool detectOnly = false;
    bool scanRunOnly = false;
    ReportTarget report;
    WString log;
    bool noLog = false; // not even the live system's own log
    bool quiet = false;
    bool disableServices = false; // the default, still accepted
    bool keepServices = false;
    unsigned jobs = 0;          // --explain: 0 for one thread for each processor
    std::vector<WString> files; // of --explain, --restore and --summary
    bool csv = false;           // --summary
    bool findings = false;      // --summary: a row per finding
    bool jsonl = false;         // --summary --findings: JSON Lines
    WString html;               // --summary: the page to write
    WString expectHosts;        // --summary: the inventory's hosts
    bool summaryLine = false;
    ExitCodeStyle exitCodes = ExitCodeStyle::Default;
};

extern const char kUsage[];
constexpr unsigned kMaximumJobs = 1024;

// False with a message when the arguments make no sense together.
bool ParseOptions(const std::vector<WString>& args, Options& options, WString& error);
