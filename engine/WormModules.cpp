/*
 * Finds, in every process named services.exe, the modules whose names begin with "kernel32.dll."
 * in any ASCII case, and hands each process and then each such module to a visitor.
 * WalkWormModules takes the process census, and for each process FindWormModules takes a module
 * snapshot and filters it through IsWormModuleName.
 */
#include "WormModules.h"

#include <tlhelp32.h>
#include "NameCompare.h"

namespace {

const WCHAR kWormModuleName[] = TEXT("kernel32.dll.aslr");
constexpr size_t kWormNameTestLength = 13; // "kernel32.dll."

} // namespace

bool IsWormModuleName(const WString& moduleName)
{
    for (size_t i = 0; i < kWormNameTestLength; ++i) {
        // Past the name's end the unit is taken as 0, which matches no unit of the prefix:
        // "kernel32.dll" (12 units) fails at the dot.
        const WCHAR unit = i < moduleName.size() ? moduleName[i] : 0;
        if (FoldAscii(unit) != FoldAscii(kWormModuleName[i]))
            return false;
    }
    return true;
}

std::vector<ModuleEntry> FindWormModules(DWORD processId)
{
    std::vector<ModuleEntry> wormModules;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
    if (snapshot == INVALID_HANDLE_VALUE)
        return wormModules;
    std::vector<ModuleEntry> modules;
    GetModuleList(modules, snapshot);
    for (const ModuleEntry& module : modules) {
        if (IsWormModuleName(module.strModuleName))
            wormModules.push_back(module);
    }
    return wormModules;
}

bool WalkWormModules(IWormModuleVisitor& visitor)
{
    std::vector<ProcessEntry> services;
    if (!FindProcessesByName(services, kServicesName))
        return false;
    for (const ProcessEntry& service : services) {
        visitor.OnServices(service);
        for (const ModuleEntry& module : FindWormModules(service.dwProcessId))
            visitor.OnWormModule(service, module);
    }
    return true;
}
