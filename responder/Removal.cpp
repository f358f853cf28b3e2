#include "Removal.h"

#include <algorithm>
#include <string>

#include "BootSafety.h"
#include "DriverVerdict.h"
#include "FileQuarantine.h"
#include "FollowUp.h"
#include "Format.h"
#include "Reboot.h"
#include "ShownPath.h"
#include "ShownText.h"
#include "Utf8.h"

namespace {

bool TryQuarantine(Finding& finding)
{
    const WString& path = finding.file.strPath;
    const WString target = QuarantineNameOf(path);
    if (::MoveFileExW(path.c_str(), target.c_str(), 0)) {
        finding.quarantinePath = target;
        return true;
    }
    finding.renameError = ::GetLastError();
    if (::DeleteFileW(path.c_str())) {
        finding.renameError.reset();
        return true;
    }
    finding.deleteError = ::GetLastError();
    return false;
}

WString FailureLine(const Finding& finding)
{
    const WString path = EscapeName(ShownPath(finding.file.strPath));
    WString line = TEXT("can't quarantine ") + path + TEXT(": ") + FromUtf8(ErrorName(*finding.renameError));
    if (*finding.renameError == ERROR_ALREADY_EXISTS || *finding.renameError == ERROR_FILE_EXISTS)
        line += TEXT(" (") + EscapeName(ShownPath(QuarantineNameOf(finding.file.strPath))) + TEXT(" exists)");
    return line + TEXT(", nor delete it: ") + FromUtf8(ErrorName(*finding.deleteError));
}

// A file held back for the boot's sake is not tried again, nor queued for the next boot.
bool IsRemainingFile(const Finding& finding)
{
    return finding.kind == FindingKind::DriverFile && finding.outcome == Outcome::Remains && !finding.held &&
           !finding.deferred;
}

void SayWhyItStays(Finding& finding, RunLog& runLog, Output& output)
{
    // Both calls answered on the second try; a file the survey still sees after a rename
    // that succeeded is said without them.
    const WString line =
        finding.renameError && finding.deleteError
            ? FailureLine(finding)
            : TEXT("still there after a second try: ") + EscapeName(ShownPath(finding.file.strPath));
    runLog.Write("error", line);
    output.Problem(line);
    const WString target = QuarantineNameOf(finding.file.strPath);
    if (QueueRenameForReboot(finding.file.strPath, target)) {
        finding.outcome = Outcome::PendingReboot;
        const WString queued = TEXT("the rename of ") + EscapeName(ShownPath(finding.file.strPath)) +
                               TEXT(" to ") + EscapeName(ShownPath(target)) +
                               TEXT(" is queued for the next boot: restart Windows to finish");
        runLog.Write("pending-reboot", queued);
        output.Problem(queued);
    }
}

// Another file now has the name: it was not judged, so it is left, and nothing is queued.
void SayReplaced(const Finding& finding, RunLog& runLog, Output& output)
{
    const WString line = TEXT("left ") + EscapeName(ShownPath(finding.file.strPath)) +
                         TEXT(" as it is: another file has had the name since it was judged");
    runLog.Write("error", line);
    output.Problem(line);
}

} // namespace

void TryRemainsAgain(std::vector<Finding>& findings, const SurveyResult& before, RunLog& runLog,
                     Output& output)
{
    std::vector<bool> retried(findings.size(), false);
    std::vector<bool> replaced(findings.size(), false);
    for (size_t i = 0; i < findings.size(); ++i) {
        if (!IsRemainingFile(findings[i]))
            continue;
        // Judged again first: the name may hold another file since the run, and the second
        // try must act on the file that was judged, never on one put in its place.
        replaced[i] = !IsVirusFile(findings[i].file.strPath.c_str());
        retried[i] = !replaced[i] && TryQuarantine(findings[i]);
    }
    // What the calls answered is not what the report says: the machine is looked at again.
    if (std::find(retried.begin(), retried.end(), true) != retried.end())
        SurveyAgain(findings, before);
    for (size_t i = 0; i < findings.size(); ++i) {
        if (retried[i] && findings[i].outcome == Outcome::Removed)
            runLog.Write("removed",
                         TEXT("on a second try: ") + EscapeName(ShownPath(findings[i].file.strPath)));
        else if (IsRemainingFile(findings[i]) && replaced[i])
            SayReplaced(findings[i], runLog, output);
        else if (IsRemainingFile(findings[i]))
            SayWhyItStays(findings[i], runLog, output);
    }
}

void QuarantineAfterServices(std::vector<Finding>& findings, const SurveyResult& before, RunLog& runLog,
                             Output& output)
{
    bool tried = false;
    for (Finding& finding : findings) {
        if (!finding.deferred || finding.outcome != Outcome::Remains)
            continue;
        finding.deferred = false;
        if (!BootServicesDisabled(finding)) {
            finding.held = true;
            SayKept(finding, TEXT("the change failed"), WString(), runLog, output);
            continue;
        }
        // Judged again first, as on a second try: the name may hold another file by now.
        if (IsVirusFile(finding.file.strPath.c_str()))
            tried = TryQuarantine(finding) || tried;
    }
    if (tried)
        SurveyAgain(findings, before);
}

std::string ErrorName(DWORD error)
{
    switch (error) {
    case ERROR_WRITE_PROTECT:
        return "read-only file system";
    case ERROR_ACCESS_DENIED:
        return "access denied";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return "name taken";
    case ERROR_SHARING_VIOLATION:
        return "sharing violation";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "not found";
    case ERROR_DISK_FULL:
        return "disk full";
    case ERROR_CANT_ACCESS_FILE:
        return "not a regular file";
    default:
        return "error " + std::to_string(error);
    }
}

WString ReadOnlyAdvice(const VolumeFacts& volume, const WString& directory)
{
    if (!volume.readOnly)
        return WString();
    const WString shown = EscapeName(ShownPath(directory));
    if (volume.hibernated) {
        return shown + TEXT(" is on a read-only volume that holds a hibernated Windows (hiberfil.sys): "
                            "nothing can be quarantined. Start that Windows and shut it down fully "
                            "(shutdown /s /t 0, or with Fast Startup off), then mount the volume "
                            "read-write; removing the hibernation file instead loses the hibernated "
                            "session, so only with its owner's word");
    }
    return shown + TEXT(" is on a read-only volume: nothing can be quarantined. Mount it read-write "
                        "(after a full shutdown of Windows), then run again");
}
