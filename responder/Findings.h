// The findings of a run: what the survey before it named, and what the machine shows of each
// afterwards, judged from a second survey rather than from what the engine believes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Services.h"
#include "Survey.h"

// QuarantinedFileService: services that still load a file an earlier run quarantined (its
// name gone, its quarantine name there); file holds that name.
enum class FindingKind { CounterfeitLsass, InjectedThread, DriverFile, WormModule, QuarantinedFileService };
enum class Outcome { Removed, Remains, NotActed, PendingReboot };
enum class RemovedBy { Nothing, ScanRun, FollowUp };

// A service whose image path names a driver file, and what this run did to it.
struct FileService {
    Service service;
    std::optional<DWORD> disabledFrom; // the Start it had, when this run set it to 4
};

struct Finding {
    FindingKind kind = FindingKind::CounterfeitLsass;
    CounterfeitLsass lsass = {};       // kind CounterfeitLsass
    InjectedThread thread = {};        // kind InjectedThread
    DriverFile file = {};              // kind DriverFile
    std::optional<std::string> sha256; // of the file before the run
    Outcome outcome = Outcome::NotActed;
    std::optional<WString> quarantinePath;            // where the file now lies, when it was quarantined
    std::optional<DWORD> renameError;                 // why the file stays: the rename to the quarantine name
    std::optional<DWORD> deleteError;                 // and the delete after it
    std::optional<std::vector<FileService>> services; // none: the services could not be read
    WormModule module = {};                           // kind WormModule: its threads could not be looked at
    WString reason = {};                              // why a worm module or a thread remains
    RemovedBy removedBy = RemovedBy::Nothing;
    bool held = false;     // kept from the scan run: its services can't be disabled and it loads at boot
    bool deferred = false; // kept from the scan run until its services are disabled: it loads at boot
};

// Everything the survey says the run acts on; driver files are hashed now, before the run
// renames them.
std::vector<Finding> FindingsOf(const SurveyResult& before);

// Each outcome from the survey after the run. Removed only when that survey shows the thing
// gone; a survey that could not look (no snapshot, no listing) leaves it Remains.
void SettleOutcomes(std::vector<Finding>& findings, const SurveyResult& before, const SurveyResult& after);

// Whose removal each finding that is now Removed and was not before is.
void CreditRemovals(std::vector<Finding>& findings, const std::vector<Outcome>& earlier, RemovedBy by);

bool AnyRemains(const std::vector<Finding>& findings);
