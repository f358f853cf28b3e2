/*
 * Keeps a machine bootable through a removal. HoldBootFiles holds open each found driver file that
 * a boot-stopping service loads, so the run's rename and delete of it fail, marking it held (kept,
 * with a reason) when its services can't be disabled and deferred otherwise. PutBackBootFiles
 * renames back each quarantined such file whose boot services are not all disabled. CheckBoot then
 * reads every service and lists each boot-stopping one whose file beneath the Windows directory is
 * not there, and SayBootCheck and BootCheckLine report that result.
 */
#include "BootSafety.h"

#include <algorithm>

#include "FileQuarantine.h"
#include "Format.h"
#include "Handles.h"
#include "ServiceFindings.h"
#include "ServiceImage.h"
#include "ShownPath.h"
#include "ShownText.h"

namespace {

bool LoadsAtBoot(const Finding& finding)
{
    // Only a driver-file finding with services attached, at least one of them boot-stopping; a
    // finding whose services were not read (null) never counts.
    return finding.kind == FindingKind::DriverFile && finding.services &&
           std::any_of(finding.services->begin(), finding.services->end(),
                       [](const FileService& entry) { return StopsTheBoot(entry.service); });
}

// Why this file's services can't be disabled; empty when they can.
WString WhyServicesStay(const Finding& finding, const WString& hiveProblem)
{
    // A hive that refuses changes outweighs every service; else the first service that can't be
    // changed gives the reason, whether or not it stops the boot. Callers reach here only after
    // LoadsAtBoot, so services is non-null.
    if (!hiveProblem.empty())
        return hiveProblem;
    for (const FileService& entry : *finding.services) {
        if (const WString why = WhyUnchangeable(entry.service); !why.empty())
            return TEXT("the service ") + ServiceNameIn(entry.service) + TEXT(": ") + why;
    }
    return WString();
}

// Whether the finding's file is the one this service loads.
bool Names(const Finding& finding, const Service& service)
{
    return finding.services &&
           std::any_of(finding.services->begin(), finding.services->end(), [&](const FileService& entry) {
               // Matched on both name and control set, so the same service name in another control
               // set is a different service.
               return entry.service.name == service.name && entry.service.controlSet == service.controlSet;
           });
}

// Why a file stays that a service loads at boot: removing it would stop the boot.
WString KeptReason(const WString& why)
{
    return TEXT("kept, as its services can't be disabled (") + why +
           TEXT("): removing the file would stop the machine from booting");
}

bool Exists(const WString& path)
{
    // No access asked and every sharing granted, so a file held open by another handle, such as
    // the holds below, still counts as there.
    const CKernelHandle file(::CreateFileW(path.c_str(), 0,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, 0, nullptr));
    return file.IsValid();
}

} // namespace

void SayKept(Finding& finding, const WString& why, const WString& done, RunLog& runLog, Output& output)
{
    finding.reason = KeptReason(why);
    const WString line = done + EscapeName(ShownPath(finding.file.strPath)) + TEXT(": ") + finding.reason;
    runLog.Write("kept", line);
    output.Problem(line);
}

bool BootServicesDisabled(const Finding& finding)
{
    return finding.services &&
           std::all_of(finding.services->begin(), finding.services->end(), [](const FileService& entry) {
               // A service that doesn't stop the boot needs no disabling; one that does must have
               // disabledFrom set. False when services were not read.
               return !StopsTheBoot(entry.service) || entry.disabledFrom;
           });
}

bool StopsTheBoot(const Service& service)
{
    // Start 0 (boot) or 1 (system), and error control 2 (severe) or higher; e.g. start 1 with
    // error control 1 gives false, and no start value at all gives false.
    return service.start && *service.start <= 1 && service.errorControl >= 2;
}

WString BootServiceDescribed(const Service& service)
{
    // Expects a service that passes StopsTheBoot: start must be present, and any error control
    // other than 2 is named critical.
    return Format(TEXT("%s (%s start, %s error control)"), ServiceNameIn(service).c_str(),
                  StartName(*service.start).c_str(),
                  service.errorControl == 2 ? TEXT("severe") : TEXT("critical"));
}

BootFileHolds::~BootFileHolds()
{
    Release();
}

void BootFileHolds::Release()
{
    // m_handles is cleared after closing, so a second Release, or the destructor after one, closes
    // nothing twice.
    for (const HANDLE handle : m_handles)
        ::CloseHandle(handle);
    m_handles.clear();
}

void BootFileHolds::HoldBootFiles(std::vector<Finding>& findings, const WString& systemRoot, RunLog& runLog,
                                  Output& output)
{
    // Services unread are attached to no finding, so no file loads at boot here.
    WString hiveProblem;
    bool asked = false;
    for (Finding& finding : findings) {
        if (!LoadsAtBoot(finding))
            continue;
        // The hive is asked at most once, and only when some finding loads at boot; later findings
        // reuse hiveProblem.
        if (!asked)
            CanChangeServices(systemRoot, hiveProblem);
        asked = true;
        const WString why = WhyServicesStay(finding, hiveProblem);
        // No delete sharing: the rename and the delete of the scan run both fail on it.
        const HANDLE handle = ::CreateFileW(finding.file.strPath.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
        // A file that can't be opened gets no hold and neither held nor deferred set.
        if (handle == INVALID_HANDLE_VALUE)
            continue;
        // Held whether deferred or kept, so the file stays until Release even while its services
        // may yet be disabled.
        m_handles.push_back(handle);
        if (why.empty()) {
            finding.deferred = true;
            continue;
        }
        finding.held = true;
        SayKept(finding, why, WString(), runLog, output);
    }
}

void PutBackBootFiles(std::vector<Finding>& findings, RunLog& runLog, Output& output)
{
    for (Finding& finding : findings) {
        if (finding.kind != FindingKind::DriverFile || finding.outcome != Outcome::Removed ||
            !finding.quarantinePath || !LoadsAtBoot(finding) || BootServicesDisabled(finding))
            continue;
        // On failure the finding stays Removed, its file still at quarantinePath, and the error is
        // reported.
        if (!RestoreFile(*finding.quarantinePath)) {
            const DWORD error = ::GetLastError();
            const WString line =
                Format(TEXT("can't put back %s (error %u): it stays as %s, which its services "
                            "still load at boot"),
                       EscapeName(ShownPath(finding.file.strPath)).c_str(), error,
                       EscapeName(ShownPath(*finding.quarantinePath)).c_str());
            runLog.Write("error", line);
            output.Problem(line);
            continue;
        }
        finding.outcome = Outcome::Remains;
        finding.removedBy = RemovedBy::Nothing; // back in its place, removed by nothing
        finding.quarantinePath.reset();
        SayKept(finding, TEXT("the change failed"), TEXT("put back "), runLog, output);
    }
}

BootCheck CheckBoot(const WString& systemRoot)
{
    BootCheck check;
    std::vector<Service> services;
    // When the services can't be read, check.error carries why and missing tells whether the tree
    // has no services at all.
    if (!ReadServices(systemRoot, services, check.error)) {
        check.missing = ServicesAreMissing(systemRoot);
        return check;
    }
    for (const Service& service : services) {
        if (!StopsTheBoot(service))
            continue;
        const std::optional<WString> below = BelowSystemRoot(service, systemRoot);
        if (!below)
            continue; // a file elsewhere: not this volume's to say
        const WString file = systemRoot + TEXT("\\") + *below;
        if (!Exists(file))
            check.failures.push_back({service, file});
    }
    return check;
}

bool SayBootCheck(const BootCheck& check, const std::vector<Finding>& findings, RunLog& runLog,
                  Output& output)
{
    if (!check.error.empty()) {
        const WString line = TEXT("boot check not made: ") + check.error;
        runLog.Write("boot-check", line);
        // A tree with no services is no whole Windows directory: the line goes to the log only,
        // not to output.
        if (!check.missing)
            output.Problem(line);
        return false;
    }
    if (check.Passed()) {
        runLog.Write("boot-check", BootCheckLine(check));
        return false;
    }
    bool caused = false;
    for (const BootFailure& failure : check.failures) {
        // Once one failure is found caused by this run, later ones skip the search but each is
        // still reported; a finding counts when it is a driver file not left in place and names
        // the failing service.
        caused = caused || std::any_of(findings.begin(), findings.end(), [&](const Finding& finding) {
                     return finding.kind == FindingKind::DriverFile && finding.outcome != Outcome::Remains &&
                            Names(finding, failure.service);
                 });
        const WString line = TEXT("boot check failed: service ") + BootServiceDescribed(failure.service) +
                             TEXT(" names ") + EscapeName(ShownPath(failure.file)) +
                             TEXT(", which is not there: Windows would not start");
        runLog.Write("boot-check", line);
        output.Problem(line);
    }
    return caused;
}

WString BootCheckLine(const BootCheck& check)
{
    if (!check.error.empty())
        return TEXT("boot check not made: the services could not be read");
    if (check.Passed())
        return TEXT("boot check passed: every boot- and system-start service with severe or critical error "
                    "control names a file that is there");
    return Format(TEXT("boot check failed: %u service(s) name a file that is not there, as said above: "
                       "Windows would not start"),
                  static_cast<unsigned>(check.failures.size()));
}
