/*
 * Makes one allocation of a scan fail inside the running program, then checks that the program
 * tells of it in a message box and keeps working. A probe DLL entry, run inside the program, arms
 * and disarms the failure through an SFaultProbe record and reports back through it. The order
 * matters: wait for the dialog to go idle, arm, post the scan click, wait for the box, disarm and
 * read the refusal count, close the box with OK, then run a normal scan.
 */
#include "FaultChecks.h"

#include "FaultProbe.h"
#include "HelpChecks.h"
#include "RemoteDialog.h"
#include "SystemMenu.h"

namespace {

const wchar_t kOutOfMemoryText[] = L"内存不足，操作未能完成。";

// Clears the record on every call, so hooked and refused come fresh from the probe. Returns true
// only when the probe ran and reports its hooks in place. A disarming call also brings back the
// refusal count.
bool SetFailing(CSession& session, const std::wstring& probeDll, bool fail, SFaultProbe& probe,
                std::wstring& error)
{
    probe = {};
    probe.dialog = session.Dialog();
    probe.fail = fail ? 1 : 0;
    return RunProbe(session.Process().Handle(), session.Process().Id(), probeDll, FAULT_PROBE_ENTRY, &probe,
                    sizeof(probe), error) &&
           probe.hooked != 0;
}

// True when any Static child of the box shows exactly this text.
bool ShowsText(HWND box, const std::wstring& text)
{
    for (const SChildWindow& child : ChildrenOf(box)) {
        if (_wcsicmp(child.className.c_str(), L"Static") == 0 && child.text == text)
            return true;
    }
    return false;
}

// Enabled, no box of the program over it, and its thread answers: it waits for input.
bool WaitUntilIdle(CSession& session)
{
    HWND dialog = session.Dialog();
    // Besides the window state, WM_NULL is sent with a timeout; it succeeds only if the dialog's
    // thread is pumping messages.
    return WaitUntil(
        [&] {
            DWORD_PTR ignored = 0;
            return IsWindowEnabled(dialog) &&
                   FindAllDialogs(session.Process().Id(), nullptr, dialog).empty() &&
                   SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_NORMAL, Patient(kWindowTimeoutMs),
                                       &ignored);
        },
        kWindowTimeoutMs);
}

} // namespace

void CheckHandlerFault(CSession& session, const std::wstring& exe, const std::wstring& probeDll,
                       CReport& report)
{
    report.Section(L"out of memory during a scan");
    // The message box's caption is the program's name.
    const std::wstring caption = ModuleStem(exe);
    HWND dialog = session.Dialog();
    // Armed only once the dialog is idle: no box of an earlier step is still closing.
    if (!report.Expect(WaitUntilIdle(session), L"the main dialog is idle, with no box open"))
        return;
    SFaultProbe probe = {};
    std::wstring error;
    if (!SetFailing(session, probeDll, true, probe, error)) {
        report.Fail(L"the program's malloc cannot be made to fail: " + error);
        return;
    }
    // Posted: the handler does not return while the message box is open.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kScanButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, kScanButton)));
    HWND box = nullptr;
    WaitUntil([&] { return (box = FindDialog(session.Process().Id(), caption.c_str(), dialog)) != nullptr; },
              kWindowTimeoutMs);
    // Disarms right after the wait, whether or not a box appeared, so the program is not left
    // refusing allocations for the later steps. The refusal count is read in the same call.
    const bool refused = SetFailing(session, probeDll, false, probe, error) && probe.refused > 0;
    report.Expect(refused, L"the scan's allocation was refused (" + std::to_wstring(probe.refused) + L")");
    if (!report.Expect(box != nullptr, L"a message box owned by the main dialog tells of it"))
        return;
    report.Expect(ShowsText(box, kOutOfMemoryText), L"it reads " + std::wstring(kOutOfMemoryText));
    // The box's modal loop is closed with OK, and the wait below shows both the box gone and the
    // dialog enabled again.
    Click(box, IDOK);
    const bool closed = WaitUntil(
        [&] {
            return FindDialog(session.Process().Id(), caption.c_str(), dialog) == nullptr &&
                   IsWindowEnabled(dialog);
        },
        kWindowTimeoutMs);
    report.Expect(closed, L"OK closes it and the main dialog takes input again");

    const std::wstring before = session.Log();
    report.Expect(Click(dialog, kScanButton), L"the next scan runs");
    // The next scan must add exactly the all-clear line, showing that the failed scan left nothing
    // that spoils the next one.
    report.Expect(session.Log() == before + kAllClearLine, L"the next scan ends with the all-clear line");
}
