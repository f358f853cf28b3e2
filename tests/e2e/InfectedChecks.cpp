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

ULONGLONG SizeOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return ~0ULL;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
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

void CheckFirstScan(CSession& session, CInfectedMachine& machine, CReport& report)
{
    report.Section(L"scan of the infected machine");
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

    report.Expect(!Exists(machine.Driver()), L"the worm driver is gone under its own name");
    report.Expect(Exists(machine.Quarantined()) && SizeOf(machine.Quarantined()) == SizeOf(machine.Fixture()),
                  L"it lies whole as " + machine.Quarantined());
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
