// The 64-bit program on the infected machine: the scan that cleans it, then a second one.
#include "InfectedMachine.h"
#include "RemoteDialog.h"
#include "Scenarios.h"

namespace {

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
    CInfectedMachine machine(helperFolder, fixture, ProgramDriversFolder(), report);
    if (!machine.Build())
        return;
    CSession session(report);
    if (!session.Launch(exe))
        return;
    CheckInfectedScan(session, machine, report);
    pauses.Pause(L"scanned");
    CheckSecondScan(session, machine, report);
    Click(session.Dialog(), kExitButton);
    session.ExpectProgramEnds(L"the exit button");
}
