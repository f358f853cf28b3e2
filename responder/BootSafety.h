// A removal that leaves a machine that boots: a file that a boot- or system-start service
// with severe or critical error control loads stays where its services can't be disabled,
// and after the removal every such service is checked to name a file that is there.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <vector>

#include "Findings.h"
#include "Output.h"
#include "RunLog.h"

// True for a service whose failing driver makes Windows give up the boot.
bool StopsTheBoot(const Service& service);

// Such a service as messages name it: "ControlSet001\Services\rtl (boot start, critical error control)".
WString BootServiceDescribed(const Service& service);

// Files the run must leave: each is held open without delete sharing, so that neither the
// scan run's rename nor its delete can take it, until the holds go.
class BootFileHolds {
public:
    BootFileHolds() = default;
    ~BootFileHolds();
    BootFileHolds(const BootFileHolds&) = delete;
    BootFileHolds& operator=(const BootFileHolds&) = delete;

    // Holds each driver-file finding's file that a service loads at boot: where the services
    // can't be disabled (the hive refuses changes, or the service itself can't be changed)
    // for good, with the finding's reason; else until they are (deferred), so that no kill
    // leaves the file gone and its services still loading it.
    void HoldBootFiles(std::vector<Finding>& findings, const WString& systemRoot, RunLog& runLog,
                       Output& output);
    void Release();

private:
    std::vector<HANDLE> m_handles;
};

// After services that could not be disabled: each quarantined file that one of them loads at
// boot is renamed back, and remains with the reason.
void PutBackBootFiles(std::vector<Finding>& findings, RunLog& runLog, Output& output);

// Whether every service of the finding that loads its file at boot is disabled now.
bool BootServicesDisabled(const Finding& finding);

// The finding's reason set to why it stays, a service loading it at boot, and said on output
// and in the log after done ("put back ").
void SayKept(Finding& finding, const WString& why, const WString& done, RunLog& runLog, Output& output);

// A boot- or system-start service with severe or critical error control whose file is not
// beneath the Windows directory.
struct BootFailure {
    Service service;
    WString file;
};

struct BootCheck {
    std::vector<BootFailure> failures;
    WString error;        // the services could not be read: nothing was checked
    bool missing = false; // there are none: a tree that is no whole Windows directory

    bool Passed() const { return error.empty() && failures.empty(); }
};

// Every control set's services, after the run.
BootCheck CheckBoot(const WString& systemRoot);

// Each failure, or why nothing was checked, on output and in the log; true when a failure
// names a file this run quarantined.
bool SayBootCheck(const BootCheck& check, const std::vector<Finding>& findings, RunLog& runLog,
                  Output& output);

// The closing output's line: passed, failed with how many services, or not made.
WString BootCheckLine(const BootCheck& check);
