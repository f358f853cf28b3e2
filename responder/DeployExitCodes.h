// Exit codes as deployment systems read them, and the one line a detection script keeps.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Output.h"
#include "WString.h"

enum class ExitCodeStyle { Default, Deploy };

// SCCM and Intune: 0 success, 3010 success with a soft reboot; anything else fails.
constexpr int kDeploySuccess = 0;
constexpr int kDeployRebootPending = 3010;
constexpr int kDeployRemains = 1;    // something remains (detect mode: something found)
constexpr int kDeployNotScanned = 2; // bad usage, or nothing could be scanned

// outcome: the default exit status (0 clean, 1 found and removed, 2 not scanned, 3 remains,
// 4 a file goes at the next boot).
int DeployExitCode(int outcome, bool detectOnly, bool rebootPending);
int ExitCodeIn(ExitCodeStyle style, int outcome, bool detectOnly, bool rebootPending);

// Intune keeps the last line of standard output, up to 2,048 characters.
constexpr size_t kSummaryLineLimit = 2048;

struct RunSummary {
    WString machine;
    bool detectOnly = false;
    size_t found = 0;
    size_t removed = 0;
    size_t remains = 0;                // still on the machine: remains, or not acted on in detect mode
    std::optional<bool> rebootPending; // unknown when the run does not say
    int outcome = 0;
    WString problem;                // why nothing could be scanned
    std::vector<WString> remaining; // one description for each finding still there
};

// One line of at most kSummaryLineLimit bytes of UTF-8, controls escaped, no line end.
std::string SummaryLine(const RunSummary& summary);
// The line as the output's last record.
void WriteSummaryLine(const RunSummary& summary, Output& output);
// The line of a run that stopped before it could scan.
void WriteNotScannedLine(const WString& problem, Output& output);
