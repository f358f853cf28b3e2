// The worm's modules in each services.exe: walked once, by the removal of the threads that
// started in them and by the survey that records them.
#pragma once

#include <windows.h>

#include <vector>

#include "ProcessCensus.h"
#include "WString.h"

// The exe name of the census.
inline constexpr WCHAR kServicesName[] = TEXT("services.exe");

// True when the first 13 units of the module name are "kernel32.dll." (A-Z folded).
bool IsWormModuleName(const WString& moduleName);

// The modules of the process whose names pass that test, in snapshot order; none when no
// module snapshot can be taken.
std::vector<ModuleEntry> FindWormModules(DWORD processId);

class IWormModuleVisitor {
public:
    // Each services.exe of the census, before its modules are looked at.
    virtual void OnServices(const ProcessEntry& service) = 0;
    // Each worm module of it, in snapshot order, once its module snapshot is closed.
    virtual void OnWormModule(const ProcessEntry& service, const ModuleEntry& module) = 0;

protected:
    ~IWormModuleVisitor() = default;
};

// Takes the census of services.exe and visits each process and its worm modules, in
// snapshot order. False, having visited nothing, when no census can be taken.
bool WalkWormModules(IWormModuleVisitor& visitor);
