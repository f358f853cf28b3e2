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

// 16 MiB of memory for the pages of a described machine, far more than any case needs.
constexpr size_t kMostPages = 4096;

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

    const Reader& m_reader;
    Machine m_machine;
    std::set<DWORD> m_pids;
    std::set<DWORD> m_tids;                         // thread ids are unique across the machine
    std::map<DWORD, std::map<DWORD, DWORD>> m_tebs; // per pid: teb to the tid it holds
    size_t m_pageCount = 0;
};

} // namespace winmodel::description
