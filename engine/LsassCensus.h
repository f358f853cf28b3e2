// The lsass.exe processes judged by their parent, and the rule that the counterfeits are
// acted on only when a genuine one is in sight: walked once, by the removal that terminates
// and by the survey that records.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "ProcessCensus.h"
#include "WString.h"

// The exe name of the census.
inline constexpr WCHAR kLsassName[] = TEXT("lsass.exe");

enum class LsassParentVerdict { Counterfeit, Genuine, Neither };

// Verdict on an lsass.exe from its parent: parentFound is false when no process has the
// parent's id; parentExeName is szExeFile of the parent as the snapshot gave it.
LsassParentVerdict JudgeLsassParent(bool parentFound, const WString& parentExeName);

// An lsass.exe judged counterfeit.
struct CounterfeitLsass {
    DWORD dwProcessId;
    DWORD dwParentProcessId;
    bool bParentFound;
    WString strParentExeName; // empty when no process has the parent's id
};

// Looks up the parent of each process of the census, in order, then visits the counterfeits
// in the same order, but only when a parent showed at least one of them genuine.
void VisitCounterfeitLsass(const std::vector<ProcessEntry>& census,
                           const std::function<void(const CounterfeitLsass& counterfeit)>& visit);

// Opens the process for PROCESS_TERMINATE and terminates it with exit code 0. False when
// it could not be opened or the termination failed.
bool TerminateLsass(DWORD processId);
