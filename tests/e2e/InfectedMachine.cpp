/*
 * Stages a fake infection on disk and in the process table, then checks what one scan does to it.
 * CInfectedMachine creates a root folder with two subfolders under %SystemDrive%, copies the
 * fixture into the drivers folder and starts two parent helpers, each with an lsass.exe child.
 * Clean undoes all of this and runs both before Build and from the destructor. CheckInfectedScan
 * needs a built machine and a launched session, and must record the other services.exe processes
 * before it clicks scan.
 */
#include "InfectedMachine.h"

#include "RemoteDialog.h"

// The quarantine path is the driver path with this appended; Clean also deletes the name with it
// appended twice.
const wchar_t kQuarantineSuffix[] = L".qelbackup";

std::string ContentOf(const std::wstring& path)
{
    CHandle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    // The loop stops on an invalid handle, a failed read or a zero-byte read (end of file), so an
    // unopenable file yields an empty string.
    while (file.IsValid() && ReadFile(file.Get(), buffer, sizeof(buffer), &got, nullptr) && got != 0)
        content.append(buffer, got);
    return content;
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring ProgramDriversFolder()
{
    return ExpandEnvironment(L"%SystemRoot%\\System32\\Drivers");
}

CInfectedMachine::CInfectedMachine(const std::wstring& helperFolder, const std::wstring& fixture,
                                   const std::wstring& driversFolder, CReport& report)
    : m_helperFolder(helperFolder), m_fixture(fixture), m_report(report)
{
    const std::wstring root = ExpandEnvironment(L"%SystemDrive%") + L"\\zorvak-e2e";
    // The root comes first because Build creates folders in this order, and Clean walks it
    // backwards because RemoveDirectoryW fails on a folder that is not empty.
    m_folders = {root, root + L"\\genuine", root + L"\\counterfeit"};
    m_genuine.folder = m_folders[1];
    m_genuine.parentName = L"winlogon.exe";
    m_counterfeit.folder = m_folders[2];
    m_counterfeit.parentName = L"services.exe";
    m_driver = driversFolder + L"\\zorvak_e2e.sys";
}

std::wstring CInfectedMachine::Quarantined() const
{
    return m_driver + kQuarantineSuffix;
}

bool CInfectedMachine::Build()
{
    // Leftovers of an earlier run are removed first, because the driver copy below refuses to
    // overwrite (TRUE) and would otherwise fail.
    Clean();
    for (const std::wstring& folder : m_folders)
        CreateDirectoryW(folder.c_str(), nullptr);
    // The && chain short-circuits: if the driver copy fails, neither family starts, and a failed
    // genuine family leaves the counterfeit unstarted.
    return m_report.Expect(CopyFileW(m_fixture.c_str(), m_driver.c_str(), TRUE) != 0,
                           L"the worm driver is placed as " + m_driver) &&
           StartFamily(m_genuine) && StartFamily(m_counterfeit);
}

void CInfectedMachine::Clean()
{
    // Each family's processes are killed before their executables are deleted, since Windows will
    // not delete the image of a running process.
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

bool CInfectedMachine::StartFamily(SLsassFamily& family)
{
    const std::wstring parent = family.folder + L"\\" + family.parentName;
    // The parent helper is copied under the family's parentName, so lsass.exe's parent shows up as
    // winlogon.exe or services.exe; overwrite is allowed here (FALSE).
    if (!m_report.Expect(CopyFileW((m_helperFolder + L"\\e2e_parent.exe").c_str(), parent.c_str(), FALSE) &&
                             CopyFileW((m_helperFolder + L"\\e2e_sleeper.exe").c_str(),
                                       (family.folder + L"\\lsass.exe").c_str(), FALSE),
                         L"the helpers are copied to " + family.folder))
        return false;
    if (!family.parent.Start(parent))
        return m_report.Expect(false, L"the helper " + parent + L" starts");
    DWORD lsassId = 0;
    // The parent starts lsass.exe on its own, so the snapshot is polled until a child with the
    // parent's id appears; the lambda stores that id and leaves 0 on timeout.
    WaitUntil([&] { return (lsassId = FindChildProcess(family.parent.Id(), L"lsass.exe")) != 0; },
              kWindowTimeoutMs);
    // Open takes the child over so that Kill can end it and WaitExit can observe it.
    return m_report.Expect(lsassId != 0 && family.lsass.Open(lsassId),
                           L"an lsass.exe runs as the child of the helper " + parent);
}

void CheckInfectedScan(CSession& session, CInfectedMachine& machine, CReport& report)
{
    report.Section(L"scan of the infected machine");
    // This is taken before the click and excludes the helper's id, so only the other services.exe
    // processes are watched.
    const std::vector<CHandle> services = SystemServices(machine.Counterfeit().parent.Id());
    report.Expect(!services.empty(), L"Wine's own services.exe runs beside the helper");
    report.Expect(Click(session.Dialog(), kScanButton), L"the click on 1002 returns");
    report.ExpectText(L"the log gains the live-virus line, then the file line", session.Log(),
                      std::wstring(kNotice) + kLiveVirusLine + kVirusFileLine);

    DWORD exitCode = 0;
    const bool ended = machine.Counterfeit().lsass.WaitExit(kWindowTimeoutMs, exitCode);
    // The exit code is checked only when the process ended, since it is unset otherwise.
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
    // The non-empty test keeps two unreadable files from passing as equal empty strings.
    report.Expect(!quarantined.empty() && quarantined == ContentOf(machine.Fixture()),
                  L"it lies unchanged as " + machine.Quarantined());
    const std::wstring status = session.Status();
    const std::wstring label = L"扫描文件 " + ProgramDriversFolder() + L"\\";
    // This is a prefix test: compare returns 0 only if status starts with the label, and a shorter
    // status fails.
    report.Expect(status.compare(0, label.size(), label) == 0,
                  L"the status line shows the last file examined (\"" + status + L"\")");
}
