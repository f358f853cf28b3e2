// The main dialog and the About box on a clean machine.
#include "DialogChecks.h"
#include "FaultChecks.h"
#include "HelpChecks.h"

#include "RemoteDialog.h"
#include "Scenarios.h"
#include "SystemMenu.h"
#include "WindowChecks.h"

namespace {

// How long NoAboutRemains waits for every About box to close and the main dialog to be enabled
// again. Each CloseEveryAbout attempt can spend this long too.
const DWORD kNoAboutTimeoutMs = 3000;

// The four ways CheckAboutBox closes an About box. Each entry of its openings table uses one of
// them, and CloseAbout turns each into a click or a posted message.
enum class ECloseWay { OkButton, EnterKey, EscKey, CloseCommand };
// Ways CheckWaysToEnd ends the program. Each way is tried on its own freshly launched program.
enum class EEndWay { ExitButton, EscKey, EnterKey, CloseCommand, OkCommand };

// Formats a value as upper-case hex with a 0x prefix for report lines: 16 gives "0x10". Sixteen
// wide chars hold the longest 32-bit value, which is ten chars plus the terminator.
std::wstring Hex(UINT value)
{
    wchar_t text[16] = {};
    wsprintfW(text, L"0x%X", value);
    return text;
}

// "扫描文件 " and the full path of an existing file of the folder.
bool NamesFileIn(const std::wstring& status, const std::wstring& folder)
{
    const std::wstring label = L"扫描文件 ";
    // A status without the label, an empty one included, fails here before any file is looked up.
    if (status.compare(0, label.size(), label) != 0)
        return false;
    const std::wstring path = status.substr(label.size());
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // The path must be longer than the folder and start with it, so the folder alone does not
    // pass. It must also exist as a file, not a directory, at the moment of the check. The prefix
    // match is case-sensitive, so the folder must be spelt as the program spells it in its status.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Runs two scans in one session. Each must append exactly one all-clear line, so expected grows by
// one line per run. After run 2 it is kNotice followed by two all-clear lines. The check therefore
// assumes the log holds exactly the notice when it is entered.
void CheckScans(CSession& session, CReport& report)
{
    report.Section(L"scans on a clean machine");
    HWND dialog = session.Dialog();
    // The trailing backslash makes NamesFileIn require a path inside the folder. Without it, a
    // sibling folder whose name merely begins with "Drivers" would also pass.
    const std::wstring driversFolder = ExpandEnvironment(L"%SystemRoot%\\System32\\Drivers") + L"\\";
    std::wstring expected = kNotice;
    for (int run = 1; run <= 2; ++run) {
        const std::wstring which = L"scan " + std::to_wstring(run);
        report.Expect(Click(dialog, kScanButton), which + L": the click on 1002 returns");
        expected += kAllClearLine;
        report.ExpectText(which + L": the log gains exactly the all-clear line", session.Log(), expected);
        const std::wstring status = session.Status();
        report.Expect(NamesFileIn(status, driversFolder), which + L": the status line names a file of " +
                                                              driversFolder + L" (\"" + status + L"\")");
        // A scan must leave the start button enabled; otherwise the second run and the later
        // checks that click it could not work.
        report.Expect(IsWindowEnabled(GetDlgItem(dialog, kScanButton)) != 0,
                      which + L": the start button stays enabled");
    }
}

// Reads the dialog's system menu through the probe DLL inside the program and prints every item.
// It then requires the last item to be the About command, with a separator just before it.
void CheckSystemMenu(CSession& session, const std::wstring& probeDll, CReport& report)
{
    report.Section(L"system menu");
    std::vector<SMenuItem> items;
    std::wstring how, error;
    bool read = ReadSystemMenu(session.Process().Handle(), session.Process().Id(), session.Dialog(), probeDll,
                               items, how, error);
    // The reading method is reported either way; on failure the error is appended and nothing else
    // is checked.
    if (!report.Expect(read, L"the system menu can be read (" + how + (read ? L")" : L": " + error + L")")))
        return;
    for (const SMenuItem& item : items)
        PrintLine(L"      item type " + Hex(item.type) + L" id " + Hex(item.id) + L" \"" + item.text + L"\"");
    const size_t count = items.size();
    // With fewer than two items, items[count - 2] would be out of range, so the checks stop here.
    if (!report.Expect(count >= 2, L"the system menu has the system's items and the About item"))
        return;
    report.Expect((items[count - 2].type & MFT_SEPARATOR) != 0, L"the next-to-last item is a separator");
    const SMenuItem& last = items[count - 1];
    // The last item must be a command, not a separator, and its id must be 16, the same command
    // CheckAboutBox and CheckHelpKey post.
    report.Expect((last.type & MFT_SEPARATOR) == 0 && last.id == 16, L"the last item has the command 16");
    report.ExpectText(L"the last item reads 关于...", last.text, L"关于...");
}

// The shown popup menu (class #32768) of the thread, or nullptr.
HWND VisibleMenuOf(DWORD thread)
{
    // Walks every top-level window of the popup menu class in turn. Hidden menu windows and those
    // of other threads are skipped, so only a menu actually shown for this dialog's thread counts.
    for (HWND window = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, L"#32768", nullptr)) {
        if (IsWindowVisible(window) && GetWindowThreadProcessId(window, nullptr) == thread)
            return window;
    }
    return nullptr;
}

// Keeps looking for an About box of the program owned by the main dialog until one appears or
// kWindowTimeoutMs passes. The lambda stores each lookup's result, so nullptr comes back on a
// timeout.
HWND WaitForAbout(CSession& session)
{
    HWND about = nullptr;
    WaitUntil(
        [&] {
            return (about = FindDialog(session.Process().Id(), kAboutCaption, session.Dialog())) != nullptr;
        },
        kWindowTimeoutMs);
    return about;
}

// True once no About box owned by the main dialog is left and the dialog is enabled again. Both
// must hold in the same poll, which shows the modal box has really ended.
bool NoAboutRemains(CSession& session)
{
    return WaitUntil(
        [&] {
            return FindAllDialogs(session.Process().Id(), kAboutCaption, session.Dialog()).empty() &&
                   IsWindowEnabled(session.Dialog());
        },
        kNoAboutTimeoutMs);
}

// After a failure: so that one wrong command does not spoil the checks after it.
void CloseEveryAbout(CSession& session)
{
    // Closes at most five boxes, each with OK followed by a wait, so a box that never closes
    // cannot loop forever. It returns at once when no box is found.
    for (int attempt = 0; attempt < 5; ++attempt) {
        HWND about = FindDialog(session.Process().Id(), kAboutCaption, session.Dialog());
        if (about == nullptr)
            return;
        Click(about, IDOK);
        NoAboutRemains(session);
    }
}

// Requires exactly three child controls. Among them there must be a Static showing the main
// caption, a Static holding both the © sign and 2010, and a Button with id IDOK reading 确定. Any
// one child can set each flag, so their order does not matter. Class names compare
// case-insensitively.
void CheckAboutContents(HWND about, CReport& report)
{
    std::vector<SChildWindow> children = ChildrenOf(about);
    report.Expect(children.size() == 3,
                  L"the About box has three controls (" + std::to_wstring(children.size()) + L")");
    bool title = false, copyright = false, ok = false;
    for (const SChildWindow& child : children) {
        const bool isStatic = _wcsicmp(child.className.c_str(), L"Static") == 0;
        title = title || (isStatic && child.text == kMainCaption);
        copyright = copyright || (isStatic && child.text.find(L'\u00A9') != std::wstring::npos &&
                                  child.text.find(L"2010") != std::wstring::npos);
        ok = ok ||
             (_wcsicmp(child.className.c_str(), L"Button") == 0 && child.id == IDOK && child.text == L"确定");
    }
    report.Expect(title, L"the About box shows the title line");
    report.Expect(copyright, L"the About box shows the copyright sign and 2010");
    report.Expect(ok, L"the About box has the OK button 确定 (id 1)");
    // The OK button must hold the focus as the box opens.
    report.Expect(FocusOf(about) == GetDlgItem(about, IDOK), L"the focus is on the OK button");
}

// Only starts the close, without waiting: the OK button is clicked, while the keys and the close
// command are posted. The caller confirms the result with NoAboutRemains.
void CloseAbout(HWND about, ECloseWay way)
{
    switch (way) {
    case ECloseWay::OkButton:
        Click(about, IDOK);
        break;
    case ECloseWay::EnterKey:
        PostKey(about, VK_RETURN);
        break;
    case ECloseWay::EscKey:
        PostKey(about, VK_ESCAPE);
        break;
    case ECloseWay::CloseCommand:
        PostSysCommand(about, SC_CLOSE);
        break;
    }
}

// Opens the About box through the system commands in the table, closing each box in a different
// way. It then checks that three other commands open no box of their own. The box's contents are
// checked, and the "about" pause taken, only for the first box that opens. The log and the status
// are captured before and compared after, since the box must leave them alone.
void CheckAboutBox(CSession& session, const CPausePoints& pauses, CReport& report)
{
    report.Section(L"About box");
    // Each entry pairs a system command that must open the About box with the way to close it.
    // Command 16 appears twice so that the close command is tried as well.
    struct {
        WPARAM command;
        ECloseWay close;
        const wchar_t* closeName;
    } const openings[] = {
        {16, ECloseWay::OkButton, L"the OK button"},
        {31, ECloseWay::EnterKey, L"Enter"},
        {0x10010, ECloseWay::EscKey, L"Esc"},
        {16, ECloseWay::CloseCommand, L"the close command"},
    };
    const std::wstring log = session.Log();
    const std::wstring status = session.Status();
    bool first = true;
    for (const auto& opening : openings) {
        const std::wstring which = L"command " + Hex(static_cast<UINT>(opening.command));
        PostSysCommand(session.Dialog(), opening.command);
        HWND about = WaitForAbout(session);
        // With no box there is nothing to close, so that entry is skipped and the next one still
        // runs.
        if (!report.Expect(about != nullptr, which + L" opens the About box, owned by the main dialog"))
            continue;
        // The box is modal, so its owner must be disabled while it is open.
        report.Expect(!IsWindowEnabled(session.Dialog()), which + L": the main dialog is disabled meanwhile");
        if (first) {
            CheckAboutContents(about, report);
            pauses.Pause(L"about");
            first = false;
        }
        CloseAbout(about, opening.close);
        report.Expect(NoAboutRemains(session),
                      which + L": " + opening.closeName + L" closes it and enables the main dialog again");
    }
    report.ExpectText(L"the About box left the log as it was", session.Log(), log);
    report.ExpectText(L"the About box left the status line as it was", session.Status(), status);

    // Posted messages arrive in order: once the About box of the 16 that follows shows, the
    // command before it has been handled, and any box of its own would be open as well.
    for (WPARAM command : {WPARAM(15), WPARAM(32), WPARAM(SC_RESTORE)}) {
        const std::wstring which = L"command " + Hex(static_cast<UINT>(command));
        PostSysCommand(session.Dialog(), command);
        PostSysCommand(session.Dialog(), 16);
        HWND about = WaitForAbout(session);
        if (!report.Expect(about != nullptr, which + L" then 16: the About box of 16 opens"))
            continue;
        // Only the box of the trailing 16 is closed here. NoAboutRemains therefore fails exactly
        // when the command before it opened another box.
        Click(about, IDOK);
        if (!report.Expect(NoAboutRemains(session), which + L" opens no About box"))
            CloseEveryAbout(session);
    }
}

// Only starts the chosen way of ending, without waiting; the caller checks that the program ends.
void End(CSession& session, EEndWay way)
{
    HWND dialog = session.Dialog();
    switch (way) {
    case EEndWay::ExitButton:
        Click(dialog, kExitButton);
        break;
    case EEndWay::EscKey:
        PostKey(dialog, VK_ESCAPE);
        break;
    case EEndWay::EnterKey:
        PostKey(dialog, VK_RETURN);
        break;
    case EEndWay::CloseCommand:
        PostSysCommand(dialog, SC_CLOSE);
        break;
    case EEndWay::OkCommand:
        // What Windows's dialog manager sends for Enter in the log. Wine's multiline edit
        // keeps that Enter to itself, so the command is posted as it would arrive.
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        break;
    }
}

// Each way ends the program, so each gets a freshly launched one. If a launch fails, that way is
// skipped and the remaining ways still run.
void CheckWaysToEnd(const std::wstring& exe, CReport& report)
{
    report.Section(L"ways to end the program");
    struct {
        EEndWay way;
        const wchar_t* name;
    } const ways[] = {
        {EEndWay::ExitButton, L"the exit button"},        {EEndWay::EscKey, L"Esc"},
        {EEndWay::EnterKey, L"Enter on the exit button"}, {EEndWay::CloseCommand, L"the close command"},
        {EEndWay::OkCommand, L"the IDOK command"},
    };
    for (const auto& way : ways) {
        CSession session(report);
        if (!session.Launch(exe))
            continue;
        End(session, way.way);
        session.ExpectProgramEnds(way.name);
    }
}

} // namespace

// Must run on an untouched dialog: it expects the log to hold exactly the notice and the status
// line to be empty, which a later scan would change.
void CheckStart(CSession& session, CReport& report)
{
    report.Section(L"start");
    HWND dialog = session.Dialog();
    report.ExpectText(L"the log shows exactly the notice", session.Log(), kNotice);
    report.ExpectText(L"the status line is empty", session.Status(), L"");
    report.ExpectText(L"the exit button reads 退出", ItemText(dialog, kExitButton), L"退出");
    report.ExpectText(L"the start button reads 开始扫描", ItemText(dialog, kScanButton), L"开始扫描");
    // The initial focus must be on the exit button, not on the start button.
    report.Expect(FocusOf(dialog) == GetDlgItem(dialog, kExitButton), L"the focus is on the exit button");
}

// Opens the system menu by keyboard, then waits until the dialog's thread is in menu mode with a
// visible popup. End then selects the last item and Enter chooses it; CheckSystemMenu requires
// that item to be About.
void CheckAboutFromMenu(CSession& session, const CPausePoints& pauses, CReport& report)
{
    report.Section(L"About item of the system menu");
    HWND dialog = session.Dialog();
    // SC_KEYMENU with a space as lParam asks the window to open its system menu, as Alt+Space
    // does.
    PostMessageW(dialog, WM_SYSCOMMAND, SC_KEYMENU, L' ');
    const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
    HWND menu = nullptr;
    // Both menu mode and a visible popup of the dialog's thread are required. This way the pause
    // sees the menu on screen, and End and Enter are posted only once the menu is open.
    const bool inMenu = WaitUntil(
        [&] {
            GUITHREADINFO info = {};
            info.cbSize = sizeof(info);
            return GetGUIThreadInfo(thread, &info) && (info.flags & GUI_INMENUMODE) != 0 &&
                   (menu = VisibleMenuOf(thread)) != nullptr;
        },
        kWindowTimeoutMs);
    if (!report.Expect(inMenu, L"the keyboard opens the system menu"))
        return;
    // Painted before the screenshot: on an emulated CPU the menu stays blank for a while.
    UpdateWindow(menu);
    pauses.Pause(L"menu");
    // The keys are posted to the dialog, whose thread runs the menu's modal loop; that loop reads
    // them from the thread's queue.
    PostKey(dialog, VK_END);
    PostKey(dialog, VK_RETURN);
    HWND about = WaitForAbout(session);
    if (!report.Expect(about != nullptr, L"choosing its last item opens the About box"))
        return;
    report.Expect(!IsWindowEnabled(dialog), L"the main dialog is disabled meanwhile");
    CheckAboutContents(about, report);
    pauses.Pause(L"menu-about");
    Click(about, IDOK);
    report.Expect(NoAboutRemains(session), L"the OK button closes it and enables the main dialog again");
}

// Runs the shared checks in one session in a fixed order. CheckStart needs the untouched dialog,
// and CheckScans builds its expected log on the notice alone. The About box, menu, F1 and fault
// checks follow, then the exit button. The session lives in its own scope, which ends before the
// status-limit and end-way checks launch their own programs. Those two still run if this launch
// fails.
void RunDialogChecks(const std::wstring& exe, const std::wstring& probeDll, const CPausePoints& pauses,
                     CReport& report)
{
    {
        CSession session(report);
        if (session.Launch(exe)) {
            CheckStart(session, report);
            CheckLogLimit(session, report);
            CheckIconsAndMinimisedDrawing(session, probeDll, pauses, report);
            CheckScans(session, report);
            CheckAboutBox(session, pauses, report);
            CheckSystemMenu(session, probeDll, report);
            CheckAboutFromMenu(session, pauses, report);
            CheckHelpKey(session, exe, probeDll, report);
            CheckHandlerFault(session, exe, probeDll, report);
            Click(session.Dialog(), kExitButton);
            session.ExpectProgramEnds(L"the exit button after the checks");
        }
    }
    CheckStatusLimit(exe, report);
    CheckWaysToEnd(exe, report);
}
