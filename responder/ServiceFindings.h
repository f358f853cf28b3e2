// The services behind each driver-file finding: which name the file, what the next boot
// will do with them, and their disabling with the record that --restore reads back.
#pragma once

#include <optional>
#include <vector>

#include "Findings.h"
#include "Output.h"
#include "RunLog.h"

// Lists, on each driver-file finding, the services whose image path names its file, and adds
// a finding for each file already quarantined whose services still load it (Start not 4).
// When the services can't be read, the findings keep none and error says why.
void AttachServices(std::vector<Finding>& findings, const WString& systemRoot, WString& error);

// The outcome of each finding of services that load a quarantined file: removed once all
// are disabled; acted false (--keep-services) leaves them with the reason.
void SettleServiceFindings(std::vector<Finding>& findings, bool acted);

// Sets Start to 4 (disabled) for the services of each file this run quarantined (or queued
// for the next boot), each original value first kept beside the quarantined file. False
// when one could not be disabled.
bool DisableServices(std::vector<Finding>& findings, const WString& systemRoot, RunLog& runLog,
                     Output& output);

// For a quarantined file still named by a boot- or system-start service whose error
// control is severe or critical: what the next boot will do, and how to avoid it.
void WarnOfBootServices(const std::vector<Finding>& findings, RunLog& runLog, Output& output);

// After a restore of quarantinePath: puts back each Start that a removal changed.
// False when one could not be put back (the record then stays).
bool RestoreServices(const WString& quarantinePath, const WString& systemRoot, RunLog& runLog,
                     Output& output);

// Where the finding's file lies under its quarantine name, now, after the next boot
// (pending-reboot), or once its services are disabled (deferred); none when it is not
// quarantined.
std::optional<WString> QuarantineTargetOf(const Finding& finding);

// Why the service can't be changed (a key one case apart beside it, a Start that is not a
// 4-byte REG_DWORD); empty when it can.
WString WhyUnchangeable(const Service& service);

// The words for a Start value: "boot", "system", "automatic", "demand", "disabled", or the number.
WString StartName(unsigned long long start);

// "ControlSet001\Services\NAME" offline, the name alone on Windows.
WString ServiceNameIn(const Service& service);

// Where the record of a quarantined file's services lies: beside it (ServiceRecord.h).
WString ServiceRecordOf(const WString& quarantinePath);
