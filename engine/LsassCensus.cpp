#include "LsassCensus.h"

#include "Handles.h"
#include "NameCompare.h"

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

// Looks up each parent in census order, appending the counterfeits; true when one of the
// parents showed its lsass.exe genuine.
bool JudgeCensus(const std::vector<ProcessEntry>& census, std::vector<CounterfeitLsass>& counterfeits)
{
    bool genuineSeen = false;
    for (const ProcessEntry& lsass : census) {
        ProcessEntry parent = {};
        const bool parentFound = GetProcessById(lsass.dwParentProcessId, parent);
        switch (JudgeLsassParent(parentFound, parent.strExeName)) {
        case LsassParentVerdict::Counterfeit:
            counterfeits.push_back(
                {lsass.dwProcessId, lsass.dwParentProcessId, parentFound, parent.strExeName});
            break;
        case LsassParentVerdict::Genuine:
            genuineSeen = true;
            break;
        case LsassParentVerdict::Neither:
            break;
        }
    }
    return genuineSeen;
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

void VisitCounterfeitLsass(const std::vector<ProcessEntry>& census,
                           const std::function<void(const CounterfeitLsass& counterfeit)>& visit)
{
    std::vector<CounterfeitLsass> counterfeits;
    // Without a genuine lsass.exe in sight the verdicts can't be trusted: none is visited.
    if (!JudgeCensus(census, counterfeits))
        return;
    for (const CounterfeitLsass& counterfeit : counterfeits)
        visit(counterfeit);
}

bool TerminateLsass(DWORD processId)
{
    CKernelHandle process(::OpenProcess(PROCESS_TERMINATE, FALSE, processId));
    return process.IsValid() && ::TerminateProcess(process.Get(), 0) != FALSE;
}
