/*
 * Finds the services whose image path names a driver file the scan flagged, or a file already
 * lying under its quarantine name. It disables those services for the files a run quarantines and
 * puts their Start back on restore. AttachServices fills each finding's services. DisableServices
 * first writes a record beside each quarantined file (the path ServiceRecordOf gives) and only
 * then changes the hive; it then reads the services back to mark what truly changed, which
 * SettleServiceFindings turns into outcomes. RestoreServices reads that record, checks each entry
 * against the services as they now stand, and changes back only the ones that pass.
 */
#include "ServiceFindings.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BootSafety.h"
#include "DriversDirectories.h"
#include "FileQuarantine.h"
#include "NameCompare.h"
#include "Format.h"
#include "ServiceImage.h"
#include "ShownPath.h"
#include "ShownText.h"
#include "DiskFile.h"
#include "ServiceRecord.h"
#include "System.h"
#include "Utf8.h"

namespace {

// The Start value of a disabled service: disabling changes Start to it, and restoring changes
// Start from it back to the recorded value.
constexpr DWORD kDisabled = 4;

// A service known by its name alone, as a record or a change names it.
Service Named(const WString& name, const WString& controlSet)
{
    Service service;
    service.name = name;
    service.controlSet = controlSet;
    return service;
}

// A finding takes part in disabling, warning and read-back only when it has a quarantine target
// and its services were attached. An attached but empty list still counts, and then yields no
// change.
bool Quarantined(const Finding& finding)
{
    return QuarantineTargetOf(finding) && finding.services;
}

// Each problem is written to the run log as an "error" line and also shown through output.
void SayProblem(const WString& message, RunLog& runLog, Output& output)
{
    runLog.Write("error", message);
    output.Problem(message);
}

// The bytes of one file's record as they stand on disk: none (and empty) when there is none.
bool ReadRecordBytes(const WString& path, std::string& bytes, bool& exists, WString& error)
{
    // Returns true when the file was read or is absent, with exists telling which. It returns
    // false on any other failure, with error set by ReadDiskFile. bytes is cleared first, so an
    // absent record reads as empty.
    bool missing = false;
    bytes.clear();
    exists = ReadDiskFile(path, kMaximumRecordBytes, bytes, missing, error);
    return exists || missing;
}

bool ReadRecordFile(const WString& path, ServiceRecord& record, bool& exists, WString& error)
{
    std::string bytes;
    if (!ReadRecordBytes(path, bytes, exists, error))
        return false;
    // An absent file parses to an empty record, since bytes stays empty.
    record = ParseRecord(bytes);
    return true;
}

// What a disabling run writes beside one quarantined file before it changes anything.
struct PendingRecord {
    WString path;
    ServiceRecord record; // the new entries: the services it covers, each to be disabled
    std::string earlier;  // the record's bytes before, put back as they were when the change fails
    // existed and written steer PutRecordsBack: only written records are undone, by rewriting
    // earlier when the file existed and deleting it otherwise.
    bool existed = false;
    bool written = false;
};

// Each record written and flushed, or said; the changes of those written, which alone are made.
std::vector<StartChange> WriteRecords(std::vector<PendingRecord>& pending, const WString& hiveCopy,
                                      RunLog& runLog, Output& output)
{
    std::vector<StartChange> covered;
    for (PendingRecord& item : pending) {
        WString error;
        // The record is read again here and merged with the new entries, so entries an earlier run
        // stored for other services survive. A record that can't be read leaves written false.
        if (ReadRecordBytes(item.path, item.earlier, item.existed, error)) {
            // Every record of this run names the same hive copy that ChangeServiceStarts is given,
            // as a path below the Windows directory.
            item.record.hiveCopy = hiveCopy;
            const ServiceRecord merged = MergeRecords(ParseRecord(item.earlier), item.record);
            item.written = WriteDiskFile(item.path, FormatRecord(merged), error);
        }
        // error carries whichever failure stopped it, the read or the write. That file's services
        // are then left out of the changes, so only services whose record is on disk are changed
        // from their recorded Start to 4.
        if (!item.written) {
            SayProblem(TEXT("can't write the record of the services, so they are not disabled: ") + error,
                       runLog, output);
            continue;
        }
        for (const RecordEntry& entry : item.record.entries)
            covered.push_back({entry.name, entry.controlSet, entry.start, kDisabled});
    }
    return covered;
}

// After a change that failed: each record as it was, so that none names what was not done.
void PutRecordsBack(const std::vector<PendingRecord>& pending)
{
    // Write and delete failures are not checked here; the caller reports the failed change itself.
    for (const PendingRecord& item : pending) {
        WString ignored;
        if (!item.written)
            continue;
        if (item.existed)
            WriteDiskFile(item.path, item.earlier, ignored);
        else
            ::DeleteFileW(item.path.c_str());
    }
}

// The prefix is compared case-sensitively, and a path outside systemRoot comes back whole.
// Example: systemRoot C:\Windows and C:\Windows\System32\config\X give System32\config\X.
WString BelowRoot(const WString& path, const WString& systemRoot)
{
    const WString prefix = systemRoot + TEXT("\\");
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

// Whether a record's hive copy is one this run's own would be named: "System32\config\SYSTEM.zorvak-STAMP".
bool IsHiveCopyName(const WString& belowRoot, const WString& systemRoot)
{
    // The prefix is the name a hive copy gets with an empty stamp. The record's name must extend
    // it with nothing but digits, T, Z and dots, so any backslash after the prefix is rejected. An
    // empty prefix rejects everything.
    const WString prefix = BelowRoot(HiveCopyPath(systemRoot, std::string()), systemRoot);
    return !prefix.empty() && belowRoot.size() > prefix.size() &&
           belowRoot.compare(0, prefix.size(), prefix) == 0 &&
           belowRoot.find_first_not_of(TEXT("0123456789TZ."), prefix.size()) == WString::npos;
}

// Matches name and control set exactly, case-sensitively; the first match wins.
const Service* FindService(const std::vector<Service>& services, const WString& name,
                           const WString& controlSet)
{
    for (const Service& service : services) {
        if (service.name == name && service.controlSet == controlSet)
            return &service;
    }
    return nullptr;
}

// What the hive or the manager says after the change, not what was asked of it.
bool ReadBackDisabled(std::vector<Finding>& findings, const WString& systemRoot, RunLog& runLog,
                      Output& output)
{
    // Entries are filtered as DisableServices filters them (changeable and not already 4), so each
    // one meant to change is checked. This includes services whose record could not be written,
    // which then report as still not disabled.
    std::vector<Service> now;
    WString error;
    if (!ReadServices(systemRoot, now, error)) {
        SayProblem(TEXT("can't read the services back after disabling them: ") + error, runLog, output);
        return false;
    }
    bool allDisabled = true;
    for (Finding& finding : findings) {
        if (!Quarantined(finding))
            continue;
        for (FileService& entry : *finding.services) {
            Service& service = entry.service;
            if (!WhyUnchangeable(service).empty() || *service.start == kDisabled)
                continue;
            const Service* after = FindService(now, service.name, service.controlSet);
            if (after == nullptr || after->start != kDisabled) {
                allDisabled = false;
                SayProblem(TEXT("the service ") + ServiceNameIn(service) + TEXT(" is still not disabled"),
                           runLog, output);
                continue;
            }
            // disabledFrom is set only once the read-back confirms Start 4, and the finding's own
            // copy of start is updated to match. SettleServiceFindings counts a finding removed
            // only when every entry has disabledFrom.
            entry.disabledFrom = service.start;
            service.start = kDisabled;
            runLog.Write("disabled", Format(TEXT("service %s (Start was %u)"), ServiceNameIn(service).c_str(),
                                            *entry.disabledFrom));
        }
    }
    return allDisabled;
}

// Why the record's entry is not put back; empty when it is sound: the service is there,
// exactly so named, its image names the restored file and its Start is 4, as left.
WString RefusalOf(const RecordEntry& entry, const std::vector<Service>& services, const WString& file,
                  const WString& systemRoot)
{
    // The checks run in order: the service is present, unambiguous with a readable Start, its
    // image still names the restored file, and its Start is still 4. The reason from the first
    // check that fails is returned.
    const Service* service = FindService(services, entry.name, entry.controlSet);
    if (service == nullptr)
        return TEXT("no such service");
    if (const WString why = WhyUnchangeable(*service); !why.empty())
        return why;
    if (!NamesFile(*service, file, systemRoot))
        return TEXT("its image path does not name ") + EscapeName(ShownPath(file));
    if (service->start != kDisabled)
        return TEXT("its Start is not 4 (disabled)");
    return WString();
}

// Every service naming the file, each with disabledFrom unset.
std::vector<FileService> ServicesNaming(const std::vector<Service>& services, const WString& file,
                                        const WString& systemRoot)
{
    std::vector<FileService> named;
    for (const Service& service : services) {
        if (NamesFile(service, file, systemRoot))
            named.push_back({service, std::nullopt});
    }
    return named;
}

// A finding for each file of the drivers directories that lies under its quarantine name
// alone: the name it had is gone.
std::vector<Finding> QuarantinedWithoutOriginal()
{
    // A file counts when OriginalNameOf gives it an original name and no file in the same listing
    // has that name in any ASCII case. A directory that can't be listed is skipped. The finding
    // takes the original path as its file and the listed one as its quarantine path.
    std::vector<Finding> stranded;
    for (const WString& directory : DriversDirectories()) {
        std::vector<DriverFile> files;
        if (!ListDriverFiles(directory, files))
            continue;
        for (const DriverFile& file : files) {
            const std::optional<WString> original = OriginalNameOf(file.strPath);
            const bool present =
                original && std::any_of(files.begin(), files.end(), [&](const DriverFile& other) {
                    return EqualNoCaseAscii(other.strPath, *original);
                });
            if (!original || present)
                continue;
            Finding finding;
            finding.kind = FindingKind::QuarantinedFileService;
            finding.file.strPath = *original;
            finding.quarantinePath = file.strPath;
            stranded.push_back(finding);
        }
    }
    return stranded;
}

} // namespace

// A file waiting for the next boot, or deferred and still in place, takes as its target the
// quarantine name derived from its present name.
std::optional<WString> QuarantineTargetOf(const Finding& finding)
{
    if (finding.kind == FindingKind::QuarantinedFileService)
        return finding.quarantinePath;
    if (finding.kind != FindingKind::DriverFile)
        return std::nullopt;
    // Its services go first, under the name the file is about to take.
    if (finding.outcome == Outcome::PendingReboot ||
        (finding.deferred && finding.outcome == Outcome::Remains))
        return QuarantineNameOf(finding.file.strPath);
    if (finding.outcome == Outcome::Removed)
        return finding.quarantinePath;
    return std::nullopt;
}

// Ambiguity is checked first, so a service with both problems reports the case clash.
WString WhyUnchangeable(const Service& service)
{
    if (service.ambiguous)
        return TEXT("another key beside it differs only in case");
    if (!service.start)
        return TEXT("its Start is not a 4-byte REG_DWORD");
    return WString();
}

// Values 0 to 4 index the table; anything else is printed as a number. Example: 3 gives demand,
// and 7 gives 7.
WString StartName(unsigned long long start)
{
    static const WCHAR* const kNames[] = {TEXT("boot"), TEXT("system"), TEXT("automatic"), TEXT("demand"),
                                          TEXT("disabled")};
    return start < 5 ? WString(kNames[start]) : Format(TEXT("%llu"), start);
}

// A known control set qualifies the name, so entries in different control sets stay apart in
// messages and the log.
WString ServiceNameIn(const Service& service)
{
    return service.controlSet.empty() ? service.name
                                      : service.controlSet + TEXT("\\Services\\") + service.name;
}

// The record's path is the quarantine path with .services appended.
WString ServiceRecordOf(const WString& quarantinePath)
{
    return quarantinePath + TEXT(".services");
}

// Services are read only when there is a driver-file finding or a stranded file. Otherwise
// findings are returned unchanged and error is untouched. When the read fails, findings are also
// unchanged, no stranded file is added, and error says why.
void AttachServices(std::vector<Finding>& findings, const WString& systemRoot, WString& error)
{
    std::vector<Finding> stranded = QuarantinedWithoutOriginal();
    const bool anyFile = std::any_of(findings.begin(), findings.end(), [](const Finding& finding) {
        return finding.kind == FindingKind::DriverFile;
    });
    std::vector<Service> services;
    if ((!anyFile && stranded.empty()) || !ReadServices(systemRoot, services, error))
        return;
    for (Finding& finding : findings) {
        if (finding.kind == FindingKind::DriverFile)
            finding.services = ServicesNaming(services, finding.file.strPath, systemRoot);
    }
    for (Finding& finding : stranded) {
        std::vector<FileService> loading;
        for (const FileService& entry : ServicesNaming(services, finding.file.strPath, systemRoot)) {
            // The optional start is compared with 4, so a service with no usable Start is kept
            // too; DisableServices later reports it as unchangeable.
            if (entry.service.start != kDisabled)
                loading.push_back(entry);
        }
        if (loading.empty())
            continue;
        finding.services = loading;
        findings.push_back(finding);
    }
}

// Only stranded-file findings change here. A finding becomes removed when every service on it got
// disabledFrom from the read-back, and otherwise it remains. When acted is false, the
// --keep-services reason is added whatever the outcome.
void SettleServiceFindings(std::vector<Finding>& findings, bool acted)
{
    for (Finding& finding : findings) {
        if (finding.kind != FindingKind::QuarantinedFileService)
            continue;
        const bool disabled =
            std::all_of(finding.services->begin(), finding.services->end(),
                        [](const FileService& entry) { return entry.disabledFrom.has_value(); });
        finding.outcome = disabled ? Outcome::Removed : Outcome::Remains;
        if (!acted)
            finding.reason = TEXT("--keep-services: the services are left as they are");
    }
}

// Services that are ambiguous or lack a readable Start are reported and make the result false;
// those already at 4 are skipped silently. A file with nothing left to disable gets no record.
bool DisableServices(std::vector<Finding>& findings, const WString& systemRoot, RunLog& runLog,
                     Output& output)
{
    bool allDisabled = true;
    std::vector<PendingRecord> pending;
    for (Finding& finding : findings) {
        if (!Quarantined(finding))
            continue;
        PendingRecord item;
        item.path = ServiceRecordOf(*QuarantineTargetOf(finding));
        for (const FileService& entry : *finding.services) {
            const Service& service = entry.service;
            if (const WString why = WhyUnchangeable(service); !why.empty()) {
                allDisabled = false;
                SayProblem(TEXT("left the service ") + ServiceNameIn(service) + TEXT(" alone: ") + why,
                           runLog, output);
                continue;
            }
            if (*service.start == kDisabled)
                continue;
            // The record keeps the Start from before the change, which RestoreServices puts back.
            item.record.entries.push_back({service.name, service.controlSet, *service.start});
        }
        if (!item.record.entries.empty())
            pending.push_back(item);
    }
    if (pending.empty())
        return allDisabled;

    // The records first, flushed: no service is ever disabled without its record.
    const WString hiveCopy = HiveCopyPath(systemRoot, UtcTimestamp());
    const std::vector<StartChange> changes =
        WriteRecords(pending, BelowRoot(hiveCopy, systemRoot), runLog, output);
    // Every record failed, so no service is touched.
    if (changes.empty())
        return false;
    WString error;
    if (!ChangeServiceStarts(systemRoot, changes, hiveCopy, error)) {
        PutRecordsBack(pending);
        SayProblem(TEXT("can't disable the services of the quarantined files: ") + error, runLog, output);
        return false;
    }
    if (!hiveCopy.empty())
        runLog.Write("services", TEXT("kept the SYSTEM hive as it was: ") + EscapeName(ShownPath(hiveCopy)));
    // The result is false if any service was unchangeable earlier or fails the read-back.
    return ReadBackDisabled(findings, systemRoot, runLog, output) && allDisabled;
}
void WarnOfBootServices(const std::vector<Finding>& findings, RunLog& runLog, Output& output)
{
    // Warns once for each boot-stopping service of each quarantined finding, both in the log as a
    // "warning" line and through output.
    for (const Finding& finding : findings) {
        if (!Quarantined(finding))
            continue;
        for (const FileService& entry : *finding.services) {
            const Service& service = entry.service;
            if (!StopsTheBoot(service))
                continue;
            const WString message = Format(
                TEXT(
                    "service %s still loads %s: at the next boot Windows can't load it and falls back to the "
                    "last known good configuration, which names it too; run again without --keep-services, "
                    "or "
                    "restore the file before a restart"),
                BootServiceDescribed(service).c_str(), EscapeName(ShownPath(finding.file.strPath)).c_str());
            runLog.Write("warning", message);
            output.Problem(message);
        }
    }
}

bool RestoreServices(const WString& quarantinePath, const WString& systemRoot, RunLog& runLog, Output& output)
{
    const WString recordPath = ServiceRecordOf(quarantinePath);
    ServiceRecord record;
    bool exists = false;
    WString error;
    // An unreadable record returns false before anything is changed.
    if (!ReadRecordFile(recordPath, record, exists, error)) {
        SayProblem(TEXT("can't read the record of the services: ") + error, runLog, output);
        return false;
    }
    if (!exists)
        return true; // nothing was disabled for this file
    // A forged record must not point the responder at a file of its choice as the old hive.
    if (!record.hiveCopy.empty() && !IsHiveCopyName(record.hiveCopy, systemRoot)) {
        // The rejected hive copy is kept as a refused line, so it is reported below and the record
        // stays on disk.
        record.refused.push_back(HiveCopyLine(record.hiveCopy));
        record.hiveCopy.clear();
    }
    bool allRestored = true;
    for (const WString& line : record.refused) {
        // Any refused line, whether from parsing or from the hive-copy check, makes the result
        // false, so the record is not deleted.
        allRestored = false;
        SayProblem(TEXT("refused a line of ") + EscapeName(ShownPath(recordPath)) + TEXT(": ") +
                       EscapeControls(line),
                   runLog, output);
    }
    std::vector<Service> services;
    // The services are read only when the record has entries; a record with only refused lines or
    // a hive copy needs none.
    if (!record.entries.empty() && !ReadServices(systemRoot, services, error)) {
        SayProblem(TEXT("can't put back the services: ") + error, runLog, output);
        return false;
    }
    // The entries are checked against the original name the file is restored to. A quarantine path
    // with no original name is used as it is.
    const WString file = OriginalNameOf(quarantinePath).value_or(quarantinePath);
    const WString current = CurrentControlSetName(systemRoot);
    std::vector<StartChange> changes;
    // The loop takes each entry by value, so filling in the control set leaves record itself
    // unchanged.
    for (RecordEntry entry : record.entries) {
        if (entry.controlSet.empty())
            entry.controlSet = current; // the record of an earlier version
        const WString refusal = RefusalOf(entry, services, file, systemRoot);
        if (!refusal.empty()) {
            allRestored = false;
            SayProblem(TEXT("refused to put back the service ") +
                           EscapeControls(ServiceNameIn(Named(entry.name, entry.controlSet))) +
                           TEXT(" from ") + EscapeName(ShownPath(recordPath)) + TEXT(": ") + refusal +
                           TEXT("; left as it is"),
                       runLog, output);
            continue;
        }
        // The change goes from 4 back to the recorded Start.
        changes.push_back({entry.name, entry.controlSet, kDisabled, entry.start});
    }
    if (!record.hiveCopy.empty())
        output.Line(TEXT("the SYSTEM hive as it was before the removal: ") +
                    EscapeName(ShownPath(systemRoot + TEXT("\\") + record.hiveCopy)));
    // The restoring change gets its own freshly stamped hive copy path.
    if (!changes.empty() &&
        !ChangeServiceStarts(systemRoot, changes, HiveCopyPath(systemRoot, UtcTimestamp()), error)) {
        SayProblem(TEXT("can't put back the services: ") + error, runLog, output);
        return false;
    }
    for (const StartChange& change : changes) {
        // The log names the service with its control set. The output line gives the bare name,
        // with " in" and the control set added when it is known.
        runLog.Write("restored",
                     Format(TEXT("service %s (Start %u)"),
                            ServiceNameIn(Named(change.name, change.controlSet)).c_str(), change.to));
        output.Line(Format(TEXT("restored service %s: Start %u (%s)"), change.name.c_str(), change.to,
                           StartName(change.to).c_str()) +
                    (change.controlSet.empty() ? WString() : TEXT(" in ") + change.controlSet));
    }
    // The record is deleted only when nothing was refused; a failed delete is not checked.
    if (allRestored)
        ::DeleteFileW(recordPath.c_str());
    return allRestored;
}
