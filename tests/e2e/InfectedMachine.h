// A machine with the worm's signs, made real inside the prefix: a counterfeit lsass.exe
// started by a services.exe, a genuine one started by a winlogon.exe (both tiny helpers of
// ours in a folder of their own), and a signed worm driver in the drivers folder that the
// program under test sweeps.
#pragma once

#include <string>
#include <vector>

#include "Program.h"
#include "Report.h"
#include "Session.h"

extern const wchar_t kQuarantineSuffix[];

// One parent helper and the lsass.exe it started.
struct SLsassFamily {
    std::wstring folder;
    std::wstring parentName;
    CChildProcess parent;
    CChildProcess lsass;
};

class CInfectedMachine {
public:
    // driversFolder: where the program under test looks, as this driver names it.
    CInfectedMachine(const std::wstring& helperFolder, const std::wstring& fixture,
                     const std::wstring& driversFolder, CReport& report);
    ~CInfectedMachine() { Clean(); }
    CInfectedMachine(const CInfectedMachine&) = delete;
    CInfectedMachine& operator=(const CInfectedMachine&) = delete;

    bool Build();
    // Every process of ours ends and every file of ours goes, leftovers of an earlier run too.
    void Clean();

    const std::wstring& Driver() const { return m_driver; }
    std::wstring Quarantined() const;
    const std::wstring& Fixture() const { return m_fixture; }
    const std::wstring& HelperFolder() const { return m_helperFolder; }
    SLsassFamily& Genuine() { return m_genuine; }
    SLsassFamily& Counterfeit() { return m_counterfeit; }

private:
    bool StartFamily(SLsassFamily& family);

    std::wstring m_helperFolder;
    std::wstring m_fixture;
    CReport& m_report;
    std::vector<std::wstring> m_folders;
    SLsassFamily m_genuine;
    SLsassFamily m_counterfeit;
    std::wstring m_driver;
};

bool Exists(const std::wstring& path);
// The whole content of a file; empty when it can't be read.
std::string ContentOf(const std::wstring& path);

// Runs the console scanner with its standard output in output (under %SystemDrive%\zorvak-e2e,
// which must exist); its exit code, or ~0 when it could not be run or did not end in time.
// With errors, its standard error goes there instead of the driver's.
DWORD RunScanner(const std::wstring& scanner, const std::wstring& arguments, std::string& output,
                 std::string* errors = nullptr);

// The drivers folder as the program names it: "%SystemRoot%\System32\Drivers", expanded.
std::wstring ProgramDriversFolder();

// The first scan of the infected machine: the click, the two log lines, the counterfeit
// ended, the genuine one and Wine's own services.exe alive, the driver quarantined intact,
// and the status line naming a file of the program's drivers folder.
void CheckInfectedScan(CSession& session, CInfectedMachine& machine, CReport& report);
