// zorvak-scan.exe against a real services.exe-named process that holds a module under the
// worm's name with two threads started in it: the platform's thread list is the witness.
#include <sstream>

#include "InfectedMachine.h"
#include "Scenarios.h"

namespace {

// The stand-in, its module and the thread ids it wrote, in a folder of their own.
class CWormHost {
public:
    // Only fixes the paths, a root folder under %SystemDrive% and the witness folder inside it;
    // Start creates them.
    CWormHost(const std::wstring& helperFolder, CReport& report)
        : m_helperFolder(helperFolder), m_report(report),
          m_root(ExpandEnvironment(L"%SystemDrive%") + L"\\zorvak-e2e"), m_folder(m_root + L"\\witness")
    {
    }
    ~CWormHost() { Clean(); }
    CWormHost(const CWormHost&) = delete;
    CWormHost& operator=(const CWormHost&) = delete;

    bool Start()
    {
        // Clears what an earlier run left behind, so an old threads.txt is never read as this
        // run's thread ids.
        Clean();
        CreateDirectoryW(m_root.c_str(), nullptr);
        CreateDirectoryW(m_folder.c_str(), nullptr);
        if (!m_report.Expect(CopyFileW((m_helperFolder + L"\\e2e_worm_host.exe").c_str(),
                                       Path(L"services.exe").c_str(), FALSE) &&
                                 CopyFileW((m_helperFolder + L"\\e2e_worm_module.dll").c_str(),
                                           Path(L"kernel32.dll.aslr.7").c_str(), FALSE),
                             L"the stand-in services.exe and its module are copied to " + m_folder))
            return false;
        if (!m_report.Expect(m_process.Start(Path(L"services.exe")), L"the stand-in services.exe starts"))
            return false;
        std::string ids;
        WaitUntil([&] { return !(ids = ContentOf(Path(L"threads.txt"))).empty() || !m_process.IsRunning(); },
                  kWindowTimeoutMs);
        std::istringstream read(ids);
        DWORD worm1 = 0, worm2 = 0, other = 0;
        read >> worm1 >> worm2 >> other;
        if (!m_report.Expect(worm1 && worm2 && other,
                             L"it started two threads in the module and one of its own (\"" +
                                 std::wstring(ids.begin(), ids.end()) + L"\")"))
            return false;
        m_threadIds = {worm1, worm2, other};
        for (DWORD id : m_threadIds)
            m_threads.emplace_back(OpenThread(SYNCHRONIZE, FALSE, id)); // held so that no id is reused
        return true;
    }

    // Thread handles go first and the process is killed before its files are deleted, including a
    // leftover threads.tmp; RemoveDirectoryW only removes a folder once it is empty.
    void Clean()
    {
        m_threads.clear();
        m_process.Kill();
        for (const wchar_t* name : {L"services.exe", L"kernel32.dll.aslr.7", L"threads.txt", L"threads.tmp"})
            DeleteFileW(Path(name).c_str());
        RemoveDirectoryW(m_folder.c_str());
        RemoveDirectoryW(m_root.c_str());
    }

    // A zero-timeout wait that times out means the thread has not ended; an index out of range or
    // a handle that OpenThread could not give reads as not alive.
    bool Alive(size_t index) const
    {
        return index < m_threads.size() && m_threads[index].IsValid() &&
               WaitForSingleObject(m_threads[index].Get(), 0) == WAIT_TIMEOUT;
    }
    // Polls for up to 5000 ms until the thread handle is signalled, which gives the scanner's
    // removal time to take effect.
    bool Ended(size_t index) const
    {
        return index < m_threads.size() && m_threads[index].IsValid() &&
               WaitUntil([&] { return WaitForSingleObject(m_threads[index].Get(), 0) == WAIT_OBJECT_0; },
                         5000);
    }
    // at throws for an index past the three ids, which is the case when Start did not get that
    // far.
    DWORD ThreadId(size_t index) const { return m_threadIds.at(index); }
    const CChildProcess& Process() const { return m_process; }

private:
    std::wstring Path(const std::wstring& name) const { return m_folder + L"\\" + name; }

    std::wstring m_helperFolder;
    CReport& m_report;
    std::wstring m_root;
    std::wstring m_folder;
    CChildProcess m_process;
    std::vector<DWORD> m_threadIds;
    std::vector<CHandle> m_threads;
};

// The report's record of a thread: from its id up to the end of its record.
std::string RecordOf(const std::string& report, DWORD threadId)
{
    // The comma after the id keeps thread 12 from matching a record of thread 123. The result runs
    // up to the next '}' and excludes it. For example, {"tid":42,"module":"m"} with id 42 gives
    // "tid":42,"module":"m". It is empty when the id is absent.
    const size_t at = report.find("\"tid\":" + std::to_string(threadId) + ",");
    if (at == std::string::npos)
        return std::string();
    return report.substr(at, report.find('}', at) - at);
}

// Detect-only must find both worm threads through the thread list and act on none, so all three
// threads have to survive this run.
void CheckDetectOnly(const std::wstring& scanner, const CWormHost& host, CReport& report)
{
    report.Section(L"zorvak-scan.exe --detect-only --report -, threads only the thread list can see");
    std::string output;
    report.Expect(RunScanner(scanner, L"--detect-only --report -", output) == 1, L"it exits 1: found");
    for (size_t worm : {0, 1}) {
        const std::string record = RecordOf(output, host.ThreadId(worm));
        report.Expect(Holds(record, "\"module\":\"kernel32.dll.aslr.7\"") &&
                          Holds(record, "\"thread-list\"") && Holds(record, "\"outcome\":\"not-acted\""),
                      L"it names worm thread " + std::to_wstring(host.ThreadId(worm)) +
                          L", seen by the thread list: " + Wide(record.empty() ? output : record));
    }
    report.Expect(RecordOf(output, host.ThreadId(2)).empty(), L"it does not name the stand-in's own thread");
    report.Expect(host.Alive(0) && host.Alive(1) && host.Alive(2), L"every thread still runs");
}

void CheckRemoval(const std::wstring& scanner, const CWormHost& host, CReport& report)
{
    report.Section(L"zorvak-scan.exe --report -, the follow-up ends them");
    const std::vector<CHandle> services = SystemServices(host.Process().Id());
    report.Expect(!services.empty(), L"Wine's own services.exe runs beside the stand-in");
    std::string output;
    report.Expect(RunScanner(scanner, L"--report -", output) == 1, L"it exits 1: found and removed");
    report.Expect(host.Ended(0) && host.Ended(1), L"both worm threads have ended");
    report.Expect(host.Alive(2), L"the stand-in's own thread still runs");
    report.Expect(host.Process().IsRunning(), L"the stand-in services.exe still runs");
    bool servicesRun = true;
    // Stays true only if each handle's zero wait times out, that is, if every process is still
    // running.
    for (const CHandle& service : services)
        servicesRun = servicesRun && WaitForSingleObject(service.Get(), 0) == WAIT_TIMEOUT;
    report.Expect(servicesRun, L"Wine's own services.exe still runs");
    for (size_t worm : {0, 1}) {
        const std::string record = RecordOf(output, host.ThreadId(worm));
        report.Expect(Holds(record, "\"outcome\":\"removed\",\"removedBy\":\"follow-up\""),
                      L"the report says the follow-up removed thread " +
                          std::to_wstring(host.ThreadId(worm)) + L": " +
                          Wide(record.empty() ? output : record));
    }
}

// A 32-bit scanner on a 64-bit system: the platform refuses it the 64-bit stand-in's
// module list, and its start addresses come cut to 32 bits. What it can do, it must do
// without changing anything.
void CheckFrom32Bits(const std::wstring& scanner, const CWormHost& host, CReport& report)
{
    report.Section(L"32-bit zorvak-scan.exe --detect-only --report -, on the 64-bit stand-in");
    std::string output, errors;
    // The scanner's stderr is collected apart from the report on stdout.
    const DWORD exitCode = RunScanner(scanner, L"--detect-only --report -", output, &errors);
    report.Expect(Holds(errors, "32-bit zorvak-scan.exe on 64-bit Windows") &&
                      Holds(errors, "x64\\zorvak-scan.exe"),
                  L"it says it runs under WOW64 and names the 64-bit scanner: " + Wide(errors));
    if (Holds(output, "\"module\":\"kernel32.dll.aslr.7\"")) {
        report.Expect(exitCode == 1, L"it exits 1: found (exit " + std::to_wstring(exitCode) + L")");
        report.Expect(!RecordOf(output, host.ThreadId(0)).empty() &&
                          !RecordOf(output, host.ThreadId(1)).empty(),
                      L"it names both worm threads: " + Wide(output));
    } else {
        PrintLine(
            L"note  the platform refuses a 32-bit process the module list of a 64-bit one, so the 32-bit "
            L"scanner can't look into the stand-in: " +
            Wide(output));
        report.Expect(exitCode == 2, L"it exits 2: nothing found, and a services.exe not looked into (exit " +
                                         std::to_wstring(exitCode) + L")");
        // The reason is matched only as a prefix, with no closing quote, so any wording after it
        // still passes.
        report.Expect(Holds(output, "{\"pid\":" + std::to_string(host.Process().Id()) +
                                        ",\"exe\":\"services.exe\",\"reason\":\"can't list its modules"),
                      L"the report names the stand-in as not looked at");
    }
    report.Expect(host.Alive(0) && host.Alive(1) && host.Alive(2), L"every thread still runs");
}

} // namespace

void RunWitness32Checks(const std::wstring& scanner, const std::wstring& helperFolder, CReport& report)
{
    report.Section(L"a 64-bit services.exe with a module under the worm's name, seen from 32 bits");
    CWormHost host(helperFolder, report);
    // When Start fails, it has already put the failure into the report, so nothing else runs.
    if (host.Start())
        CheckFrom32Bits(scanner, host, report);
}

void RunWitnessChecks(const std::wstring& scanner, const std::wstring& helperFolder, CReport& report)
{
    report.Section(L"a services.exe with a module under the worm's name");
    CWormHost host(helperFolder, report);
    if (!host.Start())
        return;
    // Detect-only must come first: it expects every thread alive, and the removal ends the worm
    // threads.
    CheckDetectOnly(scanner, host, report);
    CheckRemoval(scanner, host, report);
}
