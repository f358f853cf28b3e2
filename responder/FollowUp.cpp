#include "FollowUp.h"

#include "Format.h"
#include "Handles.h"
#include "Machine.h"
#include "SurveyPrivilege.h"
#include "ThreadList.h"

namespace {

struct Attempt {
    DWORD processId;
    DWORD threadId;
    WString failure; // empty when the thread was terminated
};

// Ids are reused: the thread is asked again, through the handle that would end it, whose it
// is and where it starts, and ended only when it is still the worm's thread of that process.
// Its own exit code, as the scan run ends them.
WString Terminate(const InjectedThread& seen)
{
    CKernelHandle thread(::OpenThread(THREAD_QUERY_INFORMATION | THREAD_TERMINATE, FALSE, seen.dwThreadId));
    if (!thread.IsValid())
        return Format(TEXT("OpenThread failed, error %u"), ::GetLastError());
    const DWORD owner = OwnerThrough(thread.Get());
    if (owner == 0)
        return Format(TEXT("left: thread %u: its owner could not be asked"), seen.dwThreadId);
    if (owner != seen.dwProcessId)
        return Format(TEXT("left: thread %u now belongs to pid %u"), seen.dwThreadId, owner);
    const StartQuery start = QueryStartThrough(thread.Get());
    if (!start.bAnswered || !IsInModule(start.start, seen.moduleBase, seen.module.dwModuleSize))
        return Format(TEXT("left: thread %u no longer starts in the worm module"), seen.dwThreadId);
    if (!::TerminateThread(thread.Get(), 0))
        return Format(TEXT("TerminateThread failed, error %u"), ::GetLastError());
    return WString();
}

std::vector<Attempt> TerminateSeen(const SurveyResult& afterRun, RunLog& runLog)
{
    // The run's end has disabled every privilege; the threads of a system process need one.
    const CSurveyPrivilege privilege;
    std::vector<Attempt> attempts;
    for (const InjectedThread& thread : afterRun.injectedThreads) {
        const WString failure = Terminate(thread);
        runLog.Write("follow-up", Format(TEXT("pid %u, tid %u: %s"), thread.dwProcessId, thread.dwThreadId,
                                         failure.empty() ? TEXT("terminated") : failure.c_str()));
        attempts.push_back({thread.dwProcessId, thread.dwThreadId, failure});
    }
    return attempts;
}

void KeepFailures(std::vector<Finding>& findings, const std::vector<Attempt>& attempts)
{
    for (Finding& finding : findings) {
        if (finding.kind != FindingKind::InjectedThread || finding.outcome != Outcome::Remains)
            continue;
        for (const Attempt& attempt : attempts) {
            if (attempt.processId == finding.thread.dwProcessId &&
                attempt.threadId == finding.thread.dwThreadId && !attempt.failure.empty())
                finding.reason = attempt.failure;
        }
    }
}

} // namespace

void FollowUp(std::vector<Finding>& findings, const SurveyResult& before, const SurveyResult& afterRun,
              RunLog& runLog)
{
    if (afterRun.injectedThreads.empty())
        return;
    const std::vector<Attempt> attempts = TerminateSeen(afterRun, runLog);
    SurveyAgain(findings, before);
    KeepFailures(findings, attempts);
}

void SurveyAgain(std::vector<Finding>& findings, const SurveyResult& before)
{
    std::vector<Outcome> earlier;
    for (const Finding& finding : findings)
        earlier.push_back(finding.outcome);
    const SurveyResult after = SurveyInItsPhase();
    // What was removed before stays removed, and credited to whoever removed it.
    SettleOutcomes(findings, before, after);
    for (size_t i = 0; i < findings.size(); ++i) {
        if (earlier[i] == Outcome::Removed)
            findings[i].outcome = Outcome::Removed;
    }
    CreditRemovals(findings, earlier, RemovedBy::FollowUp);
}
