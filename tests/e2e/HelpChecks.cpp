/*
 * Checks that F1, in the main dialog and in the About box, calls WinHelpW for the program's help
 * file while the help viewer stays shut. CHelpWatch runs the probe DLL's entries inside the
 * program: Hook replaces the WinHelpW import once. WaitForCall then reads back the running call
 * count and the last call's arguments until the count reaches the expected number. The hook must
 * succeed before any F1 is pressed. The count is cumulative, so the About box's press expects a
 * total of 2.
 */
#include "HelpChecks.h"

#include "HelpProbe.h"
#include "RemoteDialog.h"
#include "SystemMenu.h"

namespace {

const DWORD kHelpTimeoutMs = 5000;

// Case-insensitive suffix test. A tail longer than the text fails before the pointer arithmetic
// can reach before the text's start.
bool EndsWithNoCase(const std::wstring& text, const std::wstring& tail)
{
    return text.size() >= tail.size() &&
           _wcsicmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

class CHelpWatch {
public:
    // Keeps the session by reference and copies the probe DLL path, so the session must outlive
    // the watch.
    CHelpWatch(CSession& session, const std::wstring& probeDll) : m_session(session), m_probeDll(probeDll) {}

    // Runs the hook entry once. The error is set when the probe ran but could not replace the
    // import.
    bool Hook(std::wstring& error)
    {
        SHelpProbe probe = {};
        if (!Run(HELP_PROBE_HOOK, probe, error))
            return false;
        if (probe.hooked == 0)
            error = L"the program's WinHelpW import cannot be replaced";
        return probe.hooked != 0;
    }

    // Waits for the calls'th call of WinHelpW since the hook; false when none comes.
    bool WaitForCall(LONG calls, SHelpProbe& probe)
    {
        std::wstring error;
        // Each poll reruns the read entry and overwrites probe, so on success it holds the latest
        // call's arguments. A failed run counts only as "not yet".
        return WaitUntil([&] { return Run(HELP_PROBE_READ, probe, error) && probe.calls >= calls; },
                         kHelpTimeoutMs);
    }

private:
    bool Run(const char* entry, SHelpProbe& probe, std::wstring& error)
    {
        return RunProbe(m_session.Process().Handle(), m_session.Process().Id(), m_probeDll, entry, &probe,
                        sizeof(probe), error);
    }

    CSession& m_session;
    std::wstring m_probeDll;
};

// The count must equal the expected total, so a second WinHelpW call from the same F1 shows as a
// mismatch. The window must be the main dialog even for F1 pressed in the About box.
void ExpectHelpCall(const SHelpProbe& probe, LONG calls, HWND mainDialog, const std::wstring& helpFile,
                    const std::wstring& where, CReport& report)
{
    report.Expect(probe.calls == calls, where + L": WinHelpW is called once (" +
                                            std::to_wstring(probe.calls - calls + 1) + L" calls)");
    report.Expect(probe.window == mainDialog, where + L": for the main dialog");
    report.Expect(probe.command == HELP_FINDER, where + L": at the contents (HELP_FINDER)");
    // The leading backslash makes the whole file name match: "...\prog.HLP" passes, but
    // "...\xprog.HLP" does not.
    report.Expect(EndsWithNoCase(probe.file, L"\\" + helpFile),
                  where + L": with " + helpFile + L" beside the program (\"" + probe.file + L"\")");
}

// F1 from the keyboard. A posted WM_KEYDOWN never becomes WM_HELP (not under Wine at least):
// the key goes in as input, through SendInput, to the foreground window.
bool PressF1(HWND window)
{
    // SendInput reaches the foreground window, so the target is brought forward first; whether
    // that succeeds is not checked.
    SetForegroundWindow(window);
    // One key-down and one key-up of F1. SendInput returns how many events it inserted, so
    // anything but 2 fails.
    INPUT keys[2] = {};
    for (INPUT& key : keys) {
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = VK_F1;
    }
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, keys, sizeof(INPUT)) == 2;
}

} // namespace

// Takes the part after the last slash or backslash, then cuts it at its last dot:
// "C:\a.b\prog.exe" gives "prog". A name with no dot comes back whole, since find_last_of then
// returns npos.
std::wstring ModuleStem(const std::wstring& exe)
{
    const size_t slash = exe.find_last_of(L"\\/");
    const std::wstring name = exe.substr(slash == std::wstring::npos ? 0 : slash + 1);
    return name.substr(0, name.find_last_of(L'.'));
}

void CheckHelpKey(CSession& session, const std::wstring& exe, const std::wstring& probeDll, CReport& report)
{
    report.Section(L"F1");
    CHelpWatch watch(session, probeDll);
    std::wstring error;
    // Without the hook F1 would start the help viewer, which blocks: no key then.
    if (!watch.Hook(error)) {
        report.Fail(L"WinHelpW cannot be watched inside the program: " + error);
        return;
    }
    HWND dialog = session.Dialog();
    // The help file the class library names: the program's path with the extension ".HLP".
    const std::wstring helpFile = ModuleStem(exe) + L".HLP";
    SHelpProbe probe = {};

    PressF1(dialog);
    const bool fromMain = watch.WaitForCall(1, probe);
    if (report.Expect(fromMain, L"F1 in the main dialog asks for help"))
        ExpectHelpCall(probe, 1, dialog, helpFile, L"F1 in the main dialog", report);

    // Command 16 opens the About box, the same command that CheckAboutBox uses.
    PostSysCommand(dialog, 16);
    HWND about = nullptr;
    WaitUntil([&] { return (about = FindDialog(session.Process().Id(), kAboutCaption, dialog)) != nullptr; },
              kWindowTimeoutMs);
    if (!report.Expect(about != nullptr, L"the About box opens"))
        return;
    PressF1(about);
    // The count is 2 because the first F1's call stays counted.
    const bool fromAbout = watch.WaitForCall(2, probe);
    if (report.Expect(fromAbout, L"F1 in the About box asks for help"))
        ExpectHelpCall(probe, 2, dialog, helpFile, L"F1 in the About box", report);
    Click(about, IDOK);
    // IsWindow on the saved handle shows that this very box was destroyed.
    report.Expect(WaitUntil([&] { return !IsWindow(about) && IsWindowEnabled(dialog); }, kWindowTimeoutMs),
                  L"OK closes the About box and enables the main dialog again");
}
