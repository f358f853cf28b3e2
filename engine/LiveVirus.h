// Judgements and actions on the worm's live processes and threads.
#pragma once

#include <windows.h>

#include <vector>

#include "ProcessCensus.h"
#include "WideText.h"

// The exe names the live phases look for.
inline constexpr WCHAR kLsassName[] = TEXT("lsass.exe");
inline constexpr WCHAR kServicesName[] = TEXT("services.exe");

enum class LsassParentVerdict { Counterfeit, Genuine, Neither };

// Verdict on an lsass.exe from its parent: parentFound is false when no process has the
// parent's id; parentExeName is szExeFile of the parent as the snapshot gave it.
LsassParentVerdict JudgeLsassParent(bool parentFound, const WString& parentExeName);

// True when the first 13 units of the module name are "kernel32.dll." (A-Z folded).
bool IsWormModuleName(const WString& moduleName);

// The modules of the process whose names pass that test, in snapshot order; none when no
// module snapshot can be taken.
std::vector<ModuleEntry> FindWormModules(DWORD processId);

// Terminates the threads of the process whose start address lies in [base, base + size].
void KillThreadsInRange(DWORD processId, DWORD base, DWORD size);
