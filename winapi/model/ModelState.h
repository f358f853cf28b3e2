// The one modelled machine and the layer's bookkeeping over it. Reset replaces it whole.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CallNames.h"
#include "HandleTable.h"
#include "winmodel.h"

namespace winmodel::detail {

struct Failure {
    CallId call;
    unsigned nth;
    std::optional<DWORD> pid;
};

struct ModelState {
    // The machine
    std::vector<Process> processes;
    std::vector<Privilege> privileges;
    // The handle table
    std::map<std::uintptr_t, std::unique_ptr<Object>> handles;
    std::uintptr_t nextHandle = 0x4;
    std::vector<Call> badCloses;
    // The call record and the failures asked for
    std::vector<Call> calls;
    std::vector<Failure> failures;
    std::vector<std::pair<CallId, std::function<void()>>> hooks;
    std::array<unsigned, kCallCount> callCounts{};
    bool recording = true;
};

ModelState& State();

} // namespace winmodel::detail
