// The run command's way on a machine without a display: one scan, its log, a screenshot.
#include "RemoteDialog.h"
#include "Scenarios.h"

void RunDemo(const std::wstring& exe, const CPausePoints& pauses, CReport& report)
{
    CSession session(report);
    if (!session.Launch(exe))
        return;
    report.Expect(Click(session.Dialog(), kScanButton), L"the start button was pressed");
    PrintLine(L"---- log ----");
    PrintLine(session.Log());
    PrintLine(L"---- status ----");
    PrintLine(session.Status());
    PrintLine(L"-------------");
    pauses.Pause(L"dialog");
    Click(session.Dialog(), kExitButton);
    session.ExpectProgramEnds(L"the exit button");
}
