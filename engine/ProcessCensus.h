// The engine's view of the running system: tool-help snapshots of processes and modules.
#pragma once

#include <windows.h>

#include <vector>

#include "WString.h"

struct ProcessEntry {
    DWORD dwProcessId;
    DWORD dwParentProcessId;
    WString strExeName; // szExeFile as the snapshot reports it, never cut
};

struct ModuleEntry {
    DWORD dwModuleBase;
    DWORD dwModuleSize;
    WString strModuleName; // szModule, the name without its path
};

// Appends every process whose bare exe name equals name (ASCII case folded).
// False only when no process snapshot can be taken; list is then unchanged.
bool FindProcessesByName(std::vector<ProcessEntry>& list, const WCHAR* name);

// Fills entry from the first process with that id; false (entry unchanged) when none.
bool GetProcessById(DWORD processId, ProcessEntry& entry);

// Appends the modules of a TH32CS_SNAPMODULE snapshot and closes the snapshot. Always true.
bool GetModuleList(std::vector<ModuleEntry>& list, HANDLE snapshot);
