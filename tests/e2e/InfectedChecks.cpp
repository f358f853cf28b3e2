// A machine with the worm's signs, made real inside the prefix: a counterfeit lsass.exe
// started by a services.exe, a genuine one started by a winlogon.exe (both tiny helpers of
// ours in a folder of their own), and a signed worm driver in the system drivers folder.
#include "RemoteDialog.h"
#include "Scenarios.h"

namespace {

const wchar_t kQuarantineSuffix[] = L".qelbackup";

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The whole content of a file; empty when it can't be read.
std::string ContentOf(const std::wstring& path)
{
    CHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (file.IsValid() && ReadFile(file.Get(), buffer, sizeof(buffer), &got, nullptr) && got != 0)
        content.append(buffer, got);
    return content;
}

// One parent helper and the lsass.exe it started.
struct SLsassFamily {
    std::wstring folder;
    std::wstring parentName;
    CChildProcess parent;
    CChildProcess lsass;
};

class CInfectedMachine {
public:
    CInfectedMachine(const std::wstring& helperFolder, const std::wstring& fixture, CReport& report)
        : m_helperFolder(helperFolder), m_fixture(fixture), m_report(report)
    {
        const std::wstring root = ExpandEnvironment(L"%SystemDrive%") + L"\\zorvak-e2e";
        m_folders = {root, root + L"\\genuine", root + L"\\counterfeit"};
        m_genuine.folder = m_folders[1];
        m_genuine.parentName = L"winlogon.exe";
        m_counterfeit.folder = m_folders[2];
        m_counterfeit.parentName = L"services.exe";
        m_driver = ExpandEnvironment(L"%SystemRoot%\\System32\\Drivers") + L"\\zorvak_e2e.sys";
    }
    ~CInfectedMachine() { Clean(); }
    CInfectedMachine(const CInfectedMachine&) = delete;
    CInfectedMachine& operator=(const CInfectedMachine&) = delete;

    bool Build()
    {
        Clean();
        for (const std::wstring& folder : m_folders)
            CreateDirectoryW(folder.c_str(), nullptr);
        return m_report.Expect(CopyFileW(m_fixture.c_str(), m_driver.c_str(), TRUE) != 0,
                               L"the worm driver is placed as " + m_driver) &&
               StartFamily(m_genuine) && StartFamily(m_counterfeit);
    }

    // Every process of ours ends and every file of ours goes, leftovers of an earlier run too.
    void Clean()
    {
        for (SLsassFamily* family : {&m_genuine, &m_counterfeit}) {
            family->lsass.Kill();
            family->parent.Kill();
            DeleteFileW((family->folder + L"\\lsass.exe").c_str());
            DeleteFileW((family->folder + L"\\" + family->parentName).c_str());
        }
        for (auto folder = m_folders.rbegin(); folder != m_folders.rend(); ++folder)
            RemoveDirectoryW(folder->c_str());
        DeleteFileW(m_driver.c_str());
        DeleteFileW(Quarantined().c_str());
        DeleteFileW((Quarantined() + kQuarantineSuffix).c_str());
    }

    const std::wstring& Driver() const { return m_driver; }
    std::wstring Quarantined() const { return m_driver + kQuarantineSuffix; }
    const std::wstring& Fixture() const { return m_fixture; }
    SLsassFamily& Genuine() { return m_genuine; }
    SLsassFamily& Counterfeit() { return m_counterfeit; }

private:
    bool StartFamily(SLsassFamily& family)
    {
        const std::wstring parent = family.folder + L"\\" + family.parentName;
        if (!m_report.Expect(
                CopyFileW((m_helperFolder + L"\\e2e_parent.exe").c_str(), parent.c_str(), FALSE) &&
                    CopyFileW((m_helperFolder + L"\\e2e_sleeper.exe").c_str(),
                              (family.folder + L"\\lsass.exe").c_str(), FALSE),
                L"the helpers are copied to " + family.folder))
            return false;
        if (!family.parent.Start(parent))
            return m_report.Expect(false, L"the helper " + parent + L" starts");
        DWORD lsassId = 0;
        WaitUntil([&] { return (lsassId = FindChildProcess(family.parent.Id(), L"lsass.exe")) != 0; },
                  kWindowTimeoutMs);
        return m_report.Expect(lsassId != 0 && family.lsass.Open(lsassId),
                               L"an lsass.exe runs as the child of the helper " + parent);
    }

    std::wstring m_helperFolder;
    std::wstring m_fixture;
    CReport& m_report;
    std::vector<std::wstring> m_folders;
    SLsassFamily m_genuine;
    SLsassFamily m_counterfeit;
    std::wstring m_driver;
};

// Wine's own services.exe processes, watched only: the scan must leave them alone, as they
// hold no worm module.
std::vector<CHandle> SystemServices(DWORD helperId)
{
    std::vector<CHandle> services;
    for (DWORD id : FindProcesses(L"services.exe")) {
        CHandle process(id == helperId ? nullptr : OpenProcess(SYNCHRONIZE, FALSE, id));
        if (process.IsValid())
            services.push_back(std::move(process));
    }
    return services;
}

void CheckFirstScan(CSession& session, CInfectedMachine& machine, CReport& report)
{
    report.Section(L"scan of the infected machine");
    const std::vector<CHandle> services = SystemServices(machine.Counterfeit().parent.Id());
    report.Expect(!services.empty(), L"Wine's own services.exe runs beside the helper");
    report.Expect(Click(session.Dialog(), kScanButton), L"the click on 1002 returns");
    report.ExpectText(L"the log gains the live-virus line, then the file line", session.Log(),
                      std::wstring(kNotice) + kLiveVirusLine + kVirusFileLine);

    DWORD exitCode = 0;
    const bool ended = machine.Counterfeit().lsass.WaitExit(kWindowTimeoutMs, exitCode);
    if (report.Expect(ended, L"the counterfeit lsass.exe (child of services.exe) is terminated"))
        report.Expect(exitCode == 0,
                      L"it was terminated with exit code 0 (" + std::to_wstring(exitCode) + L")");
    report.Expect(machine.Genuine().lsass.IsRunning(),
                  L"the genuine lsass.exe (child of winlogon.exe) survives");
    report.Expect(machine.Genuine().parent.IsRunning(), L"its parent winlogon.exe survives");
    bool servicesRun = true;
    for (const CHandle& service : services)
        servicesRun = servicesRun && WaitForSingleObject(service.Get(), 0) == WAIT_TIMEOUT;
    report.Expect(servicesRun, L"Wine's own services.exe survives");

    report.Expect(!Exists(machine.Driver()), L"the worm driver is gone under its own name");
    const std::string quarantined = ContentOf(machine.Quarantined());
    report.Expect(!quarantined.empty() && quarantined == ContentOf(machine.Fixture()),
                  L"it lies unchanged as " + machine.Quarantined());
    report.Expect(session.Status().compare(0, 5, L"扫描文件 ") == 0,
                  L"the status line shows the last file examined (\"" + session.Status() + L"\")");
}

void CheckSecondScan(CSession& session, CInfectedMachine& machine, CReport& report)
{
    report.Section(L"second scan, nothing left to remove");
    const std::wstring before = session.Log();
    report.Expect(Click(session.Dialog(), kScanButton), L"the click on 1002 returns");
    report.ExpectText(L"the log gains exactly the all-clear line", session.Log(), before + kAllClearLine);
    report.Expect(machine.Genuine().lsass.IsRunning(), L"the genuine lsass.exe still runs");
    report.Expect(Exists(machine.Quarantined()) && !Exists(machine.Quarantined() + kQuarantineSuffix),
                  L"the quarantined file is left as it is");
}

} // namespace

void RunInfectedChecks(const std::wstring& exe, const std::wstring& helperFolder, const std::wstring& fixture,
                       const CPausePoints& pauses, CReport& report)
{
    report.Section(L"infected machine");
    CInfectedMachine machine(helperFolder, fixture, report);
    if (!machine.Build())
        return;
    CSession session(report);
    if (!session.Launch(exe))
        return;
    CheckFirstScan(session, machine, report);
    pauses.Pause(L"scanned");
    CheckSecondScan(session, machine, report);
    Click(session.Dialog(), kExitButton);
    session.ExpectProgramEnds(L"the exit button");
}

namespace {

// The console scanner with its standard output in a file; its exit code, or ~0 when it
// could not be run or did not end in time.
DWORD RunScanner(const std::wstring& scanner, const std::wstring& arguments, std::string& output)
{
    const std::wstring outputPath = ExpandEnvironment(L"%SystemDrive%") + L"\\zorvak-e2e\\scanner.out";
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    DWORD exitCode = ~0u;
    {
        CHandle out(CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                0, nullptr));
        std::wstring commandLine = L"\"" + scanner + L"\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out.Get();
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION info = {};
        if (!out.IsValid() || !CreateProcessW(scanner.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                                              nullptr, nullptr, &startup, &info))
            return exitCode;
        CloseHandle(info.hThread);
        CHandle process(info.hProcess);
        if (WaitForSingleObject(process.Get(), 120000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process.Get(), &exitCode))
            exitCode = ~0u;
    }
    output = ContentOf(outputPath);
    DeleteFileW(outputPath.c_str());
    return exitCode;
}

// The report's compact JSON names a path with its backslashes doubled.
std::string JsonPath(const std::wstring& path)
{
    std::string text;
    for (const wchar_t unit : path)
        text += unit == L'\\' ? std::string("\\\\") : std::string(1, static_cast<char>(unit));
    return text;
}

bool Holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::wstring Wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

void CheckScannerRuns(const std::wstring& scanner, CInfectedMachine& machine, CReport& report)
{
    const std::string counterfeit =
        "\"kind\":\"counterfeit-lsass\",\"pid\":" + std::to_string(machine.Counterfeit().lsass.Id()) +
        ",\"parentPid\":" + std::to_string(machine.Counterfeit().parent.Id()) +
        ",\"parentExe\":\"services.exe\",\"outcome\":";
    const std::string driver = "\"kind\":\"driver-file\",\"path\":\"" + JsonPath(machine.Driver()) + "\"";
    std::string output;

    report.Section(L"zorvak-scan.exe --detect-only --report -");
    report.Expect(RunScanner(scanner, L"--detect-only --report -", output) == 1, L"it exits 1: found");
    report.Expect(Holds(output, "\"mode\":\"detect\""), L"the report is of detect mode: " + Wide(output));
    report.Expect(Holds(output, counterfeit + "\"not-acted\""),
                  L"it names the counterfeit lsass.exe, not acted on");
    report.Expect(Holds(output, driver) && Holds(output, "\"outcome\":\"not-acted\",\"quarantinePath\":null"),
                  L"it names the worm driver, not acted on");
    report.Expect(machine.Counterfeit().lsass.IsRunning() && Exists(machine.Driver()),
                  L"the counterfeit still runs and the driver is still there");

    report.Section(L"zorvak-scan.exe --report -");
    report.Expect(RunScanner(scanner, L"--report -", output) == 1, L"it exits 1: found and removed");
    DWORD exitCode = 0;
    report.Expect(machine.Counterfeit().lsass.WaitExit(kWindowTimeoutMs, exitCode),
                  L"the counterfeit has ended");
    report.Expect(Holds(output, counterfeit + "\"removed\""), L"the report says the counterfeit was removed");
    report.Expect(Holds(output, "\"outcome\":\"removed\",\"quarantinePath\":\"" +
                                    JsonPath(machine.Quarantined()) + "\""),
                  L"the report says the driver lies under its quarantine name: " + Wide(output));
    report.Expect(!Exists(machine.Driver()) &&
                      ContentOf(machine.Quarantined()) == ContentOf(machine.Fixture()),
                  L"and so does the prefix");
    report.Expect(machine.Genuine().lsass.IsRunning(), L"the genuine lsass.exe survives");

    report.Section(L"zorvak-scan.exe --list-quarantine, --restore-all");
    report.Expect(RunScanner(scanner, L"--list-quarantine", output) == 0, L"--list-quarantine exits 0");
    const std::wstring quarantined = machine.Quarantined();
    report.Expect(Holds(output, std::string(quarantined.begin(), quarantined.end()) + "\t" +
                                    std::to_string(ContentOf(machine.Fixture()).size()) + "\t"),
                  L"it lists the quarantined driver with its size: " + Wide(output));
    report.Expect(RunScanner(scanner, L"--restore-all", output) == 0, L"--restore-all exits 0");
    report.Expect(ContentOf(machine.Driver()) == ContentOf(machine.Fixture()) &&
                      !Exists(machine.Quarantined()),
                  L"the driver is back under its name, byte for byte");
}

} // namespace

void RunScannerChecks(const std::wstring& scanner, const std::wstring& helperFolder,
                      const std::wstring& fixture, CReport& report)
{
    report.Section(L"infected machine, console scanner");
    CInfectedMachine machine(helperFolder, fixture, report);
    if (machine.Build())
        CheckScannerRuns(scanner, machine, report);
}
