// The report of one run: one JSON object, described in docs/report.md.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "ComputerName.h"
#include "BootSafety.h"
#include "Findings.h"
#include "Survey.h"
#include "Unreadable.h"

// The family the scanner removes, as antivirus vendors name it.
constexpr const char kThreatName[] = "Worm.Win32.Zorvak";

struct RunFacts {
    bool detectOnly = false;
    std::string startedAt;
    std::string finishedAt;
    WString systemRoot;
    std::vector<WString> log; // each line without its line end
    WString status;
    bool liveFound = false;
    bool filesFound = false;
    std::vector<UnreadableFile> unreadable; // not read, so not judged clean
    WString servicesError;                  // why the services could not be read; empty when they were
    MachineName machine;
    std::vector<UnlistedServices> unlistedServices; // whose modules no one could list
    bool scanned = false;                           // the survey ran and the run went on
    size_t filesJudged = 0;                         // in the drivers directories, before the run
    std::optional<BootCheck> bootCheck;             // after a removal
};

nlohmann::ordered_json BuildReport(const RunFacts& facts, const std::vector<Finding>& findings, int exitCode);

// Why a services.exe was not looked at: "can't list its modules: error 998".
WString UnlistedReason(const UnlistedServices& service);

// One line for people: "counterfeit lsass.exe: pid 1720, parent 652 services.exe".
WString DescribeFinding(const Finding& finding);
