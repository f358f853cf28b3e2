// The 64-bit program on the infected machine: the scan that cleans it, then a second one.
#include "InfectedMachine.h"
#include "RemoteDialog.h"
#include "Scenarios.h"

namespace {

// Runs after the cleaning scan. The log must gain only the all-clear line, and the genuine
// lsass.exe must survive.
void CheckSecondScan(CSession& session, CInfectedMachine& machine, CReport& report)
{
    report.Section(L"second scan, nothing left to remove");
    const std::wstring before = session.Log();
    report.Expect(Click(session.Dialog(), kScanButton), L"the click on 1002 returns");
    report.ExpectText(L"the log gains exactly the all-clear line", session.Log(), before + kAllClearLine);
    report.Expect(machine.Genuine().lsass.IsRunning(), L"the genuine lsass.exe still runs");
    // The quarantined file must still exist and must not have been quarantined again. A copy with
    // the suffix added twice would mean the scan took its own quarantine for a find.
    report.Expect(Exists(machine.Quarantined()) && !Exists(machine.Quarantined() + kQuarantineSuffix),
                  L"the quarantined file is left as it is");
}

// A driver held open as a loaded one is: readers may share it, nobody may rename or delete
// it. The scan finds it, cannot remove it, and says so.
void CheckHeldDriver(CSession& session, CInfectedMachine& machine, CReport& report)
{
    report.Section(L"scan of a driver that can be neither renamed nor deleted");
    // Placed in the same folder as the machine's driver, so the scan meets it where it sweeps.
    const std::wstring held = FolderOf(machine.Driver()) + L"\\zorvak_e2e_held.sys";
    const std::wstring ready = ExpandEnvironment(L"%SystemDrive%") + L"\\zorvak-e2e\\held.ready";
    // A ready file left by an earlier run is removed first; otherwise the wait below could pass
    // before the helper holds the driver.
    DeleteFileW(ready.c_str());
    if (!report.Expect(CopyFileW(machine.Fixture().c_str(), held.c_str(), FALSE) != 0,
                       L"the worm driver is placed as " + held))
        return;
    CChildProcess holder;
    // The helper gets the driver and the ready path. The wait for the ready file keeps the scan
    // from starting before the driver is held.
    const bool holding =
        holder.Start(machine.HelperFolder() + L"\\e2e_holder.exe", L"\"" + held + L"\" \"" + ready + L"\"") &&
        WaitUntil([&] { return Exists(ready); }, kWindowTimeoutMs);
    if (report.Expect(holding, L"a helper holds it open without sharing its deletion")) {
        const std::wstring before = session.Log();
        report.Expect(Click(session.Dialog(), kScanButton), L"the click on 1002 returns");
        report.ExpectText(L"the log gains exactly the failed file line", session.Log(),
                          before + kVirusFileFailedLine);
        // Unchanged content and no quarantined copy show that the scan neither renamed the driver
        // nor wrote over it.
        report.Expect(ContentOf(held) == ContentOf(machine.Fixture()) && !Exists(held + kQuarantineSuffix),
                      L"the driver stays under its own name, unchanged");
    }
    // Cleanup runs whether or not the helper got hold of the file. The helper is killed before the
    // deletes are attempted.
    holder.Kill();
    DeleteFileW(held.c_str());
    DeleteFileW(ready.c_str());
}

} // namespace

// Builds the infected machine, then runs the cleaning scan, the second scan and the held-driver
// scan in one session. The order matters: the second scan relies on the first one's quarantine,
// and each later check compares the log with what it was just before. It returns early if the
// machine cannot be built or the program cannot be launched.
void RunInfectedChecks(const std::wstring& exe, const std::wstring& helperFolder, const std::wstring& fixture,
                       const CPausePoints& pauses, CReport& report)
{
    report.Section(L"infected machine");
    CInfectedMachine machine(helperFolder, fixture, ProgramDriversFolder(), report);
    if (!machine.Build())
        return;
    CSession session(report);
    if (!session.Launch(exe))
        return;
    CheckInfectedScan(session, machine, report);
    pauses.Pause(L"scanned");
    CheckSecondScan(session, machine, report);
    CheckHeldDriver(session, machine, report);
    Click(session.Dialog(), kExitButton);
    session.ExpectProgramEnds(L"the exit button");
}

namespace {

// Each report a scanner wrote on standard output is kept for run_e2e.sh, which checks it
// against the published schema once the driver has ended.
void KeepReport(const std::string& output)
{
    // Only output that begins with '{' is taken as a JSON report. Empty output and the
    // tab-separated quarantine list are skipped.
    if (output.empty() || output[0] != '{')
        return;
    // The counter is static, so numbering goes on across all calls in this process. Together with
    // the process id it gives names such as report-4120-3.json for the third report kept.
    static unsigned kept = 0;
    const std::wstring folder = ExpandEnvironment(L"%SystemDrive%") + L"\\zorvak-e2e-reports";
    // A failure because the folder already exists is ignored.
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\report-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++kept) + L".json";
    // Opened without sharing and always recreated. If it cannot be opened, the report is simply
    // not kept.
    CHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    if (file.IsValid())
        WriteFile(file.Get(), output.data(), static_cast<DWORD>(output.size()), &written, nullptr);
}

} // namespace

// Runs the scanner with its standard output, and its standard error when errors is given, sent to
// files, and waits up to 120000 ms. Returns the exit code, or ~0u when the scanner cannot be
// started, does not end in time, or its code cannot be read. The files are read and deleted only
// after their handles are closed.
DWORD RunScanner(const std::wstring& scanner, const std::wstring& arguments, std::string& output,
                 std::string* errors)
{
    const std::wstring outputPath = ExpandEnvironment(L"%SystemDrive%") + L"\\zorvak-e2e\\scanner.out";
    const std::wstring errorPath = outputPath + L".err";
    // Marked inheritable, because the child receives these file handles through STARTUPINFO; the
    // bInheritHandles TRUE passed below is needed as well.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    DWORD exitCode = ~0u;
    {
        CHandle out(CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                0, nullptr));
        // With no errors string, the child's standard error goes to the driver's own.
        CHandle err(errors == nullptr ? nullptr
                                      : CreateFileW(errorPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                    &inherit, CREATE_ALWAYS, 0, nullptr));
        std::wstring commandLine = L"\"" + scanner + L"\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out.Get();
        startup.hStdError = err.IsValid() ? err.Get() : GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION info = {};
        // On this early return, output and errors keep their earlier contents and the files are
        // not deleted.
        if (!out.IsValid() || !CreateProcessW(scanner.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                                              nullptr, nullptr, &startup, &info))
            return exitCode;
        // Only the process handle is waited on, so the thread handle is closed at once.
        CloseHandle(info.hThread);
        CHandle process(info.hProcess);
        if (WaitForSingleObject(process.Get(), 120000) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(process.Get(), &exitCode))
            exitCode = ~0u;
    }
    output = ContentOf(outputPath);
    DeleteFileW(outputPath.c_str());
    if (errors != nullptr) {
        *errors = ContentOf(errorPath);
        DeleteFileW(errorPath.c_str());
    }
    // Done after the read, so every run's output passes through KeepReport, detect-only and
    // cleaning runs alike.
    KeepReport(output);
    return exitCode;
}

namespace {

// The report's compact JSON names a path with its backslashes doubled.
std::string JsonPath(const std::wstring& path)
{
    // Doubles each backslash, so "C:\a\b.sys" becomes "C:\\a\\b.sys" as it appears in the report.
    // Every other unit is narrowed to a single char.
    std::string text;
    for (const wchar_t unit : path)
        text += unit == L'\\' ? std::string("\\\\") : std::string(1, static_cast<char>(unit));
    return text;
}

// Three stages on one infected machine, each needing the state the previous one left. The
// detect-only run must name both the counterfeit lsass.exe and the driver and change nothing. The
// cleaning run must end the counterfeit and quarantine the driver. The listing must then show the
// quarantined file with its size, and the restore must bring the driver back.
void CheckScannerRuns(const std::wstring& scanner, CInfectedMachine& machine, CReport& report)
{
    // The counterfeit's record as the report writes it, up to the outcome, whose value each stage
    // appends: "not-acted" or "removed". The pids come from the machine's own processes, so only
    // this counterfeit matches.
    const std::string counterfeit =
        "\"kind\":\"counterfeit-lsass\",\"pid\":" + std::to_string(machine.Counterfeit().lsass.Id()) +
        ",\"parentPid\":" + std::to_string(machine.Counterfeit().parent.Id()) +
        ",\"parentExe\":\"services.exe\",\"outcome\":";
    // Matches the kind and the path only; the outcome is checked separately.
    const std::string driver = "\"kind\":\"driver-file\",\"path\":\"" + JsonPath(machine.Driver()) + "\"";
    std::string output;

    report.Section(L"zorvak-scan.exe --detect-only --report -");
    // Exit code 1 stands for a find, in the detect-only run and the cleaning run alike.
    report.Expect(RunScanner(scanner, L"--detect-only --report -", output) == 1, L"it exits 1: found");
    report.Expect(Holds(output, "\"mode\":\"detect\""), L"the report is of detect mode: " + Wide(output));
    report.Expect(Holds(output, "\"machineSource\":\"computer-name\"") && !Holds(output, "\"machine\":null"),
                  L"the report names the machine by its computer name");
    report.Expect(Holds(output, counterfeit + "\"not-acted\""),
                  L"it names the counterfeit lsass.exe, not acted on");
    report.Expect(Holds(output, driver) && Holds(output, "\"outcome\":\"not-acted\",\"quarantinePath\":null"),
                  L"it names the worm driver, not acted on");
    report.Expect(machine.Counterfeit().lsass.IsRunning() && Exists(machine.Driver()),
                  L"the counterfeit still runs and the driver is still there");

    report.Section(L"zorvak-scan.exe --report -");
    report.Expect(RunScanner(scanner, L"--report -", output) == 1, L"it exits 1: found and removed");
    DWORD exitCode = 0;
    // The counterfeit must have exited within kWindowTimeoutMs; its exit code is not checked.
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
    // The listing line must read the quarantine path, a tab, the fixture's size in bytes, and a
    // tab. The wide path is narrowed unit by unit to compare.
    report.Expect(Holds(output, std::string(quarantined.begin(), quarantined.end()) + "\t" +
                                    std::to_string(ContentOf(machine.Fixture()).size()) + "\t"),
                  L"it lists the quarantined driver with its size: " + Wide(output));
    report.Expect(RunScanner(scanner, L"--restore-all", output) == 0, L"--restore-all exits 0");
    // The restored driver must equal the fixture byte for byte, and no quarantined file may
    // remain.
    report.Expect(ContentOf(machine.Driver()) == ContentOf(machine.Fixture()) &&
                      !Exists(machine.Quarantined()),
                  L"the driver is back under its name, byte for byte");
}

} // namespace

namespace {

// The 64-bit scanner sweeps the System32\Drivers that 64-bit Windows loads drivers from and
// SysWOW64\Drivers, where a 32-bit worm's writes to System32 land.
void CheckBothDriversFolders(const std::wstring& scanner, const std::wstring& fixture, CReport& report)
{
    // Places the fixture in the program's drivers folder and in SysWOW64\Drivers, then runs a
    // cleaning scan. Each copy must disappear, reappear with the quarantine suffix, and be named
    // in the report. All the copies and their quarantine files are deleted afterwards, whether or
    // not the checks passed.
    report.Section(
        L"zorvak-scan.exe --report -, a worm driver in System32\\Drivers and in SysWOW64\\Drivers");
    const std::wstring wow64 = ExpandEnvironment(L"%SystemRoot%\\SysWOW64\\Drivers\\zorvak_e2e_wow.sys");
    const std::wstring native = ProgramDriversFolder() + L"\\zorvak_e2e_native.sys";
    const std::wstring both[] = {native, wow64};
    // RunScanner writes its output files in this folder, so it is created first and removed at the
    // end. RemoveDirectoryW succeeds only if the folder is empty by then.
    const std::wstring work = ExpandEnvironment(L"%SystemDrive%") + L"\\zorvak-e2e"; // for RunScanner
    CreateDirectoryW(work.c_str(), nullptr);
    bool placed = true;
    for (const std::wstring& path : both)
        placed = CopyFileW(fixture.c_str(), path.c_str(), FALSE) != 0 && placed;
    if (report.Expect(placed, L"the worm driver is placed in both folders")) {
        std::string output;
        report.Expect(RunScanner(scanner, L"--report -", output) == 1, L"it exits 1: found and removed");
        for (const std::wstring& path : both)
            report.Expect(!Exists(path) && ContentOf(path + kQuarantineSuffix) == ContentOf(fixture) &&
                              Holds(output, "\"outcome\":\"removed\",\"quarantinePath\":\"" +
                                                JsonPath(path + kQuarantineSuffix) + "\""),
                          L"it is quarantined as " + path + kQuarantineSuffix + L": " + Wide(output));
    }
    for (const std::wstring& path : both) {
        DeleteFileW(path.c_str());
        DeleteFileW((path + kQuarantineSuffix).c_str());
    }
    RemoveDirectoryW(work.c_str());
}

} // namespace

// The machine lives in an inner scope that ends before the both-folders check, which is compiled
// only for 64-bit builds.
void RunScannerChecks(const std::wstring& scanner, const std::wstring& helperFolder,
                      const std::wstring& fixture, CReport& report)
{
    report.Section(L"infected machine, console scanner");
    {
        CInfectedMachine machine(helperFolder, fixture, ProgramDriversFolder(), report);
        if (machine.Build())
            CheckScannerRuns(scanner, machine, report);
    }
#ifdef _WIN64
    CheckBothDriversFolders(scanner, fixture, report);
#endif
}
