/*
 * Finds another process's dialogs by class #32770, caption and owner, and reads or drives them
 * through window messages. Every message that must wait for an answer goes through
 * SendMessageTimeoutW with a timeout stretched by the patience factor, so a hung program makes the
 * call fail instead of blocking the driver. Commands and keys are posted instead. FindDialog
 * narrows the list that FindAllDialogs builds to the first visible window, and ChildrenOf joins
 * ClassOf and WindowText into one record per child control.
 */
#include "RemoteDialog.h"

#include "Program.h"

const wchar_t kMainCaption[] = L"青蝎病毒（Worm.Win32.Zorvak）专杀工具 1.0版";
const wchar_t kAboutCaption[] = L"关于";

namespace {

// Long enough for a whole scan, short enough that a hung program fails the run.
const UINT kSendTimeoutMs = 60000;

// Compares the process that owns the window's creating thread with processId.
bool BelongsTo(HWND window, DWORD processId)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    return owner == processId;
}

} // namespace

std::vector<HWND> FindAllDialogs(DWORD processId, const wchar_t* caption, HWND owner)
{
    std::vector<HWND> found;
    // FindWindowExW with a null parent walks top-level windows only, each call continuing after
    // the previous match. Windows of every process with this class and caption come back, and the
    // checks below keep those of processId.
    for (HWND window = FindWindowExW(nullptr, nullptr, L"#32770", caption); window != nullptr;
         window = FindWindowExW(nullptr, window, L"#32770", caption)) {
        if (!BelongsTo(window, processId))
            continue;
        // A null owner accepts any owner, including none.
        if (owner != nullptr && GetWindow(window, GW_OWNER) != owner)
            continue;
        found.push_back(window);
    }
    return found;
}

HWND FindDialog(DWORD processId, const wchar_t* caption, HWND owner)
{
    // Hidden matches, such as an ended dialog whose nested box still runs, are skipped; the first
    // visible one in enumeration order wins.
    for (HWND window : FindAllDialogs(processId, caption, owner)) {
        if (IsWindowVisible(window))
            return window;
    }
    return nullptr;
}

std::wstring WindowText(HWND window)
{
    DWORD_PTR length = 0;
    // A window that gives no answer within the timeout yields a placeholder rather than an empty
    // string, so a report can tell the two apart.
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, Patient(kSendTimeoutMs), &length))
        return L"<no answer>";
    // One extra unit holds the terminator that WM_GETTEXT writes. copied excludes it, and resizing
    // to it also trims the string if the text shrank between the two messages. With no answer to
    // the second message, copied stays 0 and the result is empty.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_NORMAL,
                        Patient(kSendTimeoutMs), &copied);
    text.resize(copied);
    return text;
}

std::wstring ItemText(HWND dialog, int id)
{
    HWND item = GetDlgItem(dialog, id);
    // A missing control gives a text naming its id, e.g. "<no control 1003>", instead of an empty
    // string that could pass a comparison.
    return item == nullptr ? L"<no control " + std::to_wstring(id) + L">" : WindowText(item);
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    // Names longer than 63 characters come back truncated; the zeroed buffer gives an empty name
    // if the call fails.
    GetClassNameW(window, name, 64);
    return name;
}

bool Click(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    DWORD_PTR result = 0;
    // Sent, not posted, so true means the button's handler has finished. It is false for a missing
    // button or no answer in time.
    return button != nullptr &&
           SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, Patient(kSendTimeoutMs), &result) != 0;
}

bool PostSysCommand(HWND window, WPARAM command)
{
    return PostMessageW(window, WM_SYSCOMMAND, command, 0) != 0;
}

HWND FocusOf(HWND dialog)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    // Focus is kept per thread, so it is read from the GUI thread that owns the dialog; a failing
    // call gives null.
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

bool PostKey(HWND dialog, UINT virtualKey)
{
    HWND target = FocusOf(dialog);
    if (target == nullptr)
        target = dialog;
    UINT scanCode = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
    // Key-down lParam: repeat count 1 in bits 0-15 and the scan code from bit 16. Key-up adds bit
    // 30 (previously down) and bit 31 (being released).
    LPARAM down = 1 | (static_cast<LPARAM>(scanCode) << 16);
    LPARAM up = down | (1LL << 30) | (1LL << 31);
    // The up message is posted only when the down message was.
    return PostMessageW(target, WM_KEYDOWN, virtualKey, down) &&
           PostMessageW(target, WM_KEYUP, virtualKey, up);
}

std::vector<SChildWindow> ChildrenOf(HWND dialog)
{
    std::vector<SChildWindow> children;
    // Only direct children, in Z-order; their own children are not listed.
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back({child, GetDlgCtrlID(child), ClassOf(child), WindowText(child)});
    return children;
}
