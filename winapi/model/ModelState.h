// The one modelled machine and the layer's bookkeeping over it. Reset replaces it whole.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "CallNames.h"
#include "HandleTable.h"
#include "ProcessIndex.h"
#include "winmodel.h"

namespace winmodel::detail {

struct Failure {
    unsigned nth;
    std::optional<DWORD> pid;
    CallPhase during = CallPhase::Any;
};

struct ModelState {
    // The machine
    std::vector<Process> processes;
    ProcessIndex index; // by pid and tid, over processes
    std::vector<Privilege> privileges;
    DWORD majorVersion = 6; // Windows 7 unless asked otherwise
    DWORD minorVersion = 1;
    // The handle table, under the lock of HandleTable.cpp
    std::map<std::uintptr_t, std::unique_ptr<Object>> handles;
    std::uintptr_t nextHandle = 0x4;
    std::vector<Call> badCloses;
    // The call record and the failures asked for, under the lock of CallRecorder.cpp
    std::vector<Call> calls;
    std::array<std::vector<Failure>, kCallCount> failures; // by call, so a call sees its own alone
    std::vector<std::pair<CallId, std::function<void()>>> hooks;
    // VerQueryValueW reports value lengths as stored, not cut to their node.
    bool storedVersionLengths = false;
};

ModelState& State();

} // namespace winmodel::detail
