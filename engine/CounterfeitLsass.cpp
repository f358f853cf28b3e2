// The first half of phase 2: lsass.exe processes judged by their parent.
#include <windows.h>

#include "Handles.h"
#include "LiveVirus.h"
#include "VirusKiller.h"

namespace {

struct ParentTest {
    const WCHAR* pattern;
    LsassParentVerdict verdict;
};

// In this order; the first pattern found in the parent's exe name decides.
const ParentTest kParentTests[] = {
    {TEXT("services.exe"), LsassParentVerdict::Counterfeit},
    {TEXT("lsass.exe"), LsassParentVerdict::Counterfeit},
    {TEXT("winlogon.exe"), LsassParentVerdict::Genuine},
    {TEXT("wininit.exe"), LsassParentVerdict::Genuine},
};

void TerminateCounterfeit(DWORD processId)
{
    CKernelHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, processId));
    if (process.IsValid())
        ::TerminateProcess(process.Get(), 0);
}

} // namespace

LsassParentVerdict JudgeLsassParent(bool parentFound, const WString& parentExeName)
{
    // A parent that no longer exists cannot be one of the system's own.
    if (!parentFound)
        return LsassParentVerdict::Counterfeit;
    for (const ParentTest& test : kParentTests) {
        if (ContainsUnits(parentExeName, test.pattern))
            return test.verdict;
    }
    return LsassParentVerdict::Neither;
}

void CVirusKiller::KillCounterfeitLsass()
{
    std::vector<ProcessEntry> killList;
    bool genuineSeen = false;
    for (const ProcessEntry& lsass : m_processes) {
        ProcessEntry parent = {};
        const bool parentFound = GetProcessById(lsass.dwParentProcessId, parent);
        switch (JudgeLsassParent(parentFound, parent.strExeName)) {
        case LsassParentVerdict::Counterfeit:
            killList.push_back(lsass);
            break;
        case LsassParentVerdict::Genuine:
            genuineSeen = true;
            break;
        case LsassParentVerdict::Neither:
            break;
        }
    }

    // Without a genuine lsass.exe in sight the verdicts can't be trusted: act on none.
    if (!genuineSeen)
        return;
    for (const ProcessEntry& counterfeit : killList) {
        m_bVirusFound = true;
        TerminateCounterfeit(counterfeit.dwProcessId);
    }
}
