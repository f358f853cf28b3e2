// The findings of a run: what the survey before it named, and what the machine shows of each
// afterwards, judged from a second survey rather than from what the engine believes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Services.h"
#include "Survey.h"

enum class FindingKind { CounterfeitLsass, InjectedThread, DriverFile };
enum class Outcome { Removed, Remains, NotActed, PendingReboot };

// A service whose image path names a driver file, and what this run did to it.
struct FileService {
    Service service;
    std::optional<DWORD> disabledFrom; // the Start it had, when this run set it to 4
};

struct Finding {
    FindingKind kind;
    CounterfeitLsass lsass;            // kind CounterfeitLsass
    InjectedThread thread;             // kind InjectedThread
    DriverFile file;                   // kind DriverFile
    std::optional<std::string> sha256; // of the file before the run
    Outcome outcome = Outcome::NotActed;
    std::optional<WString> quarantinePath;            // where the file now lies, when it was quarantined
    std::optional<DWORD> renameError;                 // why the file stays: the rename to the quarantine name
    std::optional<DWORD> deleteError;                 // and the delete after it
    std::optional<std::vector<FileService>> services; // none: the services could not be read
};

// Everything the survey says the run acts on; driver files are hashed now, before the run
// renames them.
std::vector<Finding> FindingsOf(const SurveyResult& before);

// Each outcome from the survey after the run. Removed only when that survey shows the thing
// gone; a survey that could not look (no snapshot, no listing) leaves it Remains.
void SettleOutcomes(std::vector<Finding>& findings, const SurveyResult& before, const SurveyResult& after);

bool AnyRemains(const std::vector<Finding>& findings);
