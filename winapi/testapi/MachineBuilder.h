// Builds a machine from its description, aside from the model, checking every value and
// every limit as it goes.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "MachineReader.h"
#include "winmodel.h"

namespace winmodel::description {

// What one description may hold at most, in the whole machine: far above what a real 32-bit
// Windows runs (under a thousand processes, a few thousand threads), so that what a scan
// does for each entry stays bounded. Every lsass.exe costs a walk of a process snapshot, so
// processes cost with their square; every thread a page of memory for the word on its
// stack; every call of the layer looks through the failures asked of it.
constexpr size_t kMostProcesses = 4096;
constexpr size_t kMostThreads = 16384; // 64 MiB of stacks
constexpr size_t kMostModules = 16384;
constexpr size_t kMostPages = 4096; // raw pages, 16 MiB
constexpr size_t kMostFailures = 64;

struct FailEntry {
    std::string call;
    unsigned nth = 0;
    std::optional<DWORD> pid;
    CallPhase during = CallPhase::Run;
};

struct Machine {
    std::optional<std::string> version; // Reset's when absent
    std::vector<Process> processes;
    std::vector<FailEntry> failures;
};

class MachineBuilder {
public:
    explicit MachineBuilder(const Reader& reader) : m_reader(reader) {}

    Machine Build(const json& root);

private:
    std::string BuildVersion(const json& value, const Place& place) const;
    Process BuildProcess(const json& value, const Place& place);
    Module BuildModule(const json& value, const Place& place) const;
    void AddThread(Process& process, const json& value, const Place& place);
    std::optional<DWORD> StackWord(const json& value, const Place& place) const;
    void WritePage(Process& process, std::set<DWORD>& written, const json& value, const Place& place);
    FailEntry BuildFailure(const json& value, const Place& place) const;
    CallPhase During(const json& value, const Place& place) const;
    // Counts the items of list into used, refusing the first one beyond most.
    void Take(size_t& used, const json& list, size_t most, const Place& place, const char* what) const;

    const Reader& m_reader;
    Machine m_machine;
    std::set<DWORD> m_pids;
    std::set<DWORD> m_tids;                         // thread ids are unique across the machine
    std::map<DWORD, std::map<DWORD, DWORD>> m_tebs; // per pid: teb to the tid it holds
    size_t m_processCount = 0;
    size_t m_threadCount = 0;
    size_t m_moduleCount = 0;
    size_t m_pageCount = 0;
    size_t m_failureCount = 0;
};

} // namespace winmodel::description
