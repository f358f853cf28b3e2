/*
 * Turns a parsed JSON machine description into a Machine holding processes, modules, threads, raw
 * pages, failures and an optional version, reporting every problem through the Reader with a Place
 * that names the field or item at fault. Build walks the top level and BuildFailure the fail list,
 * while BuildProcess runs BuildModule, AddThread and WritePage for each process. The builder keeps
 * state across the whole walk: the pid and tid sets, the per-process teb map and the running
 * counts that Take checks against the kMost limits. Ids and totals are therefore checked across
 * the whole machine rather than per list. The live model is never touched here, and
 * LoadMachineText installs the result only after Build returns.
 */
#include "MachineBuilder.h"

#include "Utf8.h"

namespace winmodel::description {

Machine MachineBuilder::Build(const json& root)
{
    const Place top;
    m_reader.Object(root, top, {"description", "version", "processes", "fail"});
    if (root.contains("version"))
        m_machine.version = BuildVersion(root["version"], top.Field("version"));
    const Place processes = top.Field("processes");
    const json& list = m_reader.Array(root, "processes", top, true);
    Take(m_processCount, list, kMostProcesses, processes, "processes");
    for (size_t i = 0; i < list.size(); ++i)
        m_machine.processes.push_back(BuildProcess(list[i], processes.Item(i)));
    const Place failures = top.Field("fail");
    const json& fails = m_reader.Array(root, "fail", top, false);
    Take(m_failureCount, fails, kMostFailures, failures, "failures");
    for (size_t i = 0; i < fails.size(); ++i)
        m_machine.failures.push_back(BuildFailure(fails[i], failures.Item(i)));
    // m_machine is moved out while the pid, tid and teb sets and the counts keep their entries, so
    // one builder serves a single Build.
    return std::move(m_machine);
}

// used never exceeds most, so most - used cannot wrap. With most 4096 and used 4000, a list of 100
// is refused at item 96, the first beyond the limit, while a list of 96 raises used to exactly
// 4096.
void MachineBuilder::Take(size_t& used, const json& list, size_t most, const Place& place,
                          const char* what) const
{
    // Checked before any item is built: a huge list costs nothing beyond its parse.
    if (list.size() > most - used)
        m_reader.Refuse(place.Item(most - used),
                        "more than " + std::to_string(most) + " " + what + " in the machine");
    // Counts add up across calls, so the module and thread limits bound the whole machine, not one
    // process.
    used += list.size();
}

std::string MachineBuilder::BuildVersion(const json& value, const Place& place) const
{
    if (!value.is_string())
        m_reader.Refuse(place, "expected a string such as \"5.1\"");
    const std::string version = value.get<std::string>();
    // Only the five strings listed in Version.cpp pass, compared exactly, so "5.10" or " 5.1" is
    // refused.
    if (!IsKnownWindowsVersion(version))
        m_reader.Refuse(place,
                        "unknown Windows version \"" + version + "\" (one of 5.1, 5.2, 6.0, 6.1, 10.0)");
    return version;
}

Process MachineBuilder::BuildProcess(const json& value, const Place& place)
{
    m_reader.Object(value, place,
                    {"pid", "ppid", "exe", "openFails", "terminateFails", "needsDebugPrivilege", "modules",
                     "threads", "pages"});
    Process process;
    process.pid = m_reader.RequiredNumber(value, "pid", place);
    // The pid set spans the machine, so a pid repeated in any two processes is refused at the
    // second.
    if (!m_pids.insert(process.pid).second)
        m_reader.Refuse(place, "duplicate pid " + std::to_string(process.pid));
    process.ppid = m_reader.RequiredNumber(value, "ppid", place);
    process.exe = FromUtf8(m_reader.RequiredString(value, "exe", place));
    process.openFails = m_reader.OptionalFlag(value, "openFails", place);
    process.terminateFails = m_reader.OptionalFlag(value, "terminateFails", place);
    process.needsDebugPrivilege = m_reader.OptionalFlag(value, "needsDebugPrivilege", place);

    const json& modules = m_reader.Array(value, "modules", place, false);
    Take(m_moduleCount, modules, kMostModules, place.Field("modules"), "modules");
    for (size_t i = 0; i < modules.size(); ++i)
        process.modules.push_back(BuildModule(modules[i], place.Field("modules").Item(i)));
    const json& threads = m_reader.Array(value, "threads", place, false);
    Take(m_threadCount, threads, kMostThreads, place.Field("threads"), "threads");
    for (size_t i = 0; i < threads.size(); ++i)
        AddThread(process, threads[i], place.Field("threads").Item(i));
    // Raw pages go last, so that they can overwrite a thread's block for odd cases.
    const json& pages = m_reader.Array(value, "pages", place, false);
    // Duplicate addresses are refused within this process only; two processes may each give a page
    // at the same address.
    std::set<DWORD> written;
    for (size_t i = 0; i < pages.size(); ++i)
        WritePage(process, written, pages[i], place.Field("pages").Item(i));
    return process;
}

Module MachineBuilder::BuildModule(const json& value, const Place& place) const
{
    m_reader.Object(value, place, {"name", "base", "size"});
    Module module;
    module.name = FromUtf8(m_reader.RequiredString(value, "name", place));
    module.base = m_reader.RequiredNumber(value, "base", place);
    module.size = m_reader.RequiredNumber(value, "size", place);
    return module;
}

void MachineBuilder::AddThread(Process& process, const json& value, const Place& place)
{
    m_reader.Object(value, place,
                    {"tid", "teb", "stackBase", "start", "stackWord", "openFails", "terminateFails"});
    Thread thread;
    thread.tid = m_reader.RequiredNumber(value, "tid", place);
    // A tid is refused on repeat across every process, not only within this one.
    if (!m_tids.insert(thread.tid).second)
        m_reader.Refuse(place, "duplicate tid " + std::to_string(thread.tid));
    thread.teb = m_reader.RequiredNumber(value, "teb", place);
    // The system puts every environment block at the start of a page of its own.
    if (thread.teb % kPageSize != 0)
        m_reader.Refuse(place.Field("teb"), "teb " + Hex(thread.teb) + " is not page-aligned");
    // Looked up, not searched: the load costs in proportion to the file.
    const auto [holder, added] = m_tebs[process.pid].emplace(thread.teb, thread.tid);
    if (!added)
        m_reader.Refuse(place.Field("teb"),
                        "teb " + Hex(thread.teb) + " already holds tid " + std::to_string(holder->second));
    thread.stackBase = m_reader.RequiredNumber(value, "stackBase", place);
    thread.start = m_reader.RequiredNumber(value, "start", place);
    thread.openFails = m_reader.OptionalFlag(value, "openFails", place);
    thread.terminateFails = m_reader.OptionalFlag(value, "terminateFails", place);
    thread.stackWord = StackWord(value, place);
    if (thread.stackBase - 12 > 0xFFFFFFFC)
        m_reader.Refuse(place.Field("stackBase"), "no room below stackBase for the start address");
    process.AddThread(thread);
}

// The word 12 bytes below the stack base, when it is not the start address.
std::optional<DWORD> MachineBuilder::StackWord(const json& value, const Place& place) const
{
    if (!value.contains("stackWord"))
        return std::nullopt;
    return m_reader.RequiredNumber(value, "stackWord", place);
}

void MachineBuilder::WritePage(Process& process, std::set<DWORD>& written, const json& value,
                               const Place& place)
{
    m_reader.Object(value, place, {"address", "bytes"});
    const DWORD address = m_reader.RequiredNumber(value, "address", place);
    if (address % kPageSize != 0)
        m_reader.Refuse(place.Field("address"), "page " + Hex(address) + " is not aligned");
    if (!written.insert(address).second)
        m_reader.Refuse(place.Field("address"), "duplicate page " + Hex(address));
    // Pages are counted over all processes before their bytes are read, so the 4097th page is
    // refused.
    if (++m_pageCount > kMostPages)
        m_reader.Refuse(place, "more than " + std::to_string(kMostPages) + " pages in the machine");
    const std::vector<BYTE> bytes =
        m_reader.HexBytes(m_reader.RequiredString(value, "bytes", place), place.Field("bytes"));
    // The bytes start at the page's aligned address, so at most kPageSize of them fit inside it.
    if (bytes.size() > kPageSize)
        m_reader.Refuse(place.Field("bytes"), "more bytes than a page holds");
    // resize leaves a page that is already present unchanged and pads a new one with zeros, so an
    // empty bytes string still makes the page readable; Write then lays the given bytes over it
    // from its start.
    process.pages[address].resize(kPageSize); // readable even when no byte is given
    process.Write(address, bytes.data(), bytes.size());
}

FailEntry MachineBuilder::BuildFailure(const json& value, const Place& place) const
{
    m_reader.Object(value, place, {"call", "nth", "pid", "during"});
    FailEntry entry;
    entry.call = m_reader.RequiredString(value, "call", place);
    if (!IsKnownCall(entry.call))
        m_reader.Refuse(place.Field("call"), "unknown call \"" + entry.call + "\"");
    // nth defaults to 0, pid stays empty when absent, and during keeps FailEntry's Run default.
    entry.nth = m_reader.OptionalNumber(value, "nth", place, 0);
    if (value.contains("pid"))
        entry.pid = m_reader.RequiredNumber(value, "pid", place);
    if (value.contains("during"))
        entry.during = During(value["during"], place.Field("during"));
    return entry;
}

// Which calls the entry counts and fails: the scan run's (the default), a survey's, or any.
CallPhase MachineBuilder::During(const json& value, const Place& place) const
{
    // A value that is not a string becomes the empty text, which matches no word, so it is refused
    // like an unknown one.
    const std::string text = value.is_string() ? value.get<std::string>() : std::string();
    if (text == "run")
        return CallPhase::Run;
    if (text == "survey")
        return CallPhase::Survey;
    if (text == "any")
        return CallPhase::Any;
    m_reader.Refuse(place, "expected \"run\", \"survey\" or \"any\"");
}

} // namespace winmodel::description
