/*
 * Checks the dialog's text limits, its icons and its painting while minimised, all from outside
 * the program. Messages to the program's windows go through Ask, which bounds each one with a
 * timeout. Painting is observed by the paint probe run inside the program. PAINT_PROBE_WATCH sets
 * up the recording (hooked tells whether it took) and returns the icons; PAINT_PROBE_READ returns
 * the calls recorded so far. LastPaint isolates the last BeginPaint-to-EndPaint run, and
 * ExpectPaintCalls checks its order and arguments, down to where the icon is centred.
 * CheckStatusLimit starts a session of its own, because its last step ends the program.
 */
#include "WindowChecks.h"

#include <cwchar>

#include "HelpChecks.h"
#include "PaintProbe.h"
#include "RemoteDialog.h"
#include "SystemMenu.h"

namespace {

// 0x8000 is 32768, the figure the log check reports.
const LRESULT kLogLimit = 0x8000;
// 0x1000 is 4096; the dialog is expected to refuse one character more.
const int kStatusLimit = 0x1000;
const DWORD kSendTimeoutMs = 10000;
// The invalidated paint gets this long before WM_PAINT is sent directly instead.
const DWORD kPaintTimeoutMs = 2000;

std::wstring Hex(ULONG_PTR value)
{
    wchar_t text[24] = {};
    // Widened to 64 bits, the largest value gives "0x" plus 16 digits, well inside 24 units.
    swprintf(text, 24, L"0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// A message sent to a window of the program; false when it gives no answer in time.
bool Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR& answer)
{
    // Zeroed first, so a timed-out call leaves a defined value, which callers still print.
    answer = 0;
    return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, Patient(kSendTimeoutMs),
                               &answer) != 0;
}

bool RunPaintProbe(CSession& session, const std::wstring& probeDll, const char* entry, SPaintProbe& probe,
                   std::wstring& error)
{
    probe.dialog = session.Dialog();
    return RunProbe(session.Process().Handle(), session.Process().Id(), probeDll, entry, &probe,
                    sizeof(probe), error);
}

bool HasDrawn(const SPaintProbe& probe)
{
    // The probe's count may run past kPaintEvents, so reading stops at the end of the array.
    for (LONG i = 0; i < probe.count && i < kPaintEvents; ++i) {
        if (probe.events[i].call == kPaintDrawIcon)
            return true;
    }
    return false;
}

// The recorded calls of the last paint: from its BeginPaint to its EndPaint, with the
// IsIconic just before it.
bool LastPaint(const SPaintProbe& probe, std::vector<SPaintEvent>& paint, bool& iconicBefore)
{
    const LONG count = probe.count < kPaintEvents ? probe.count : kPaintEvents;
    LONG begin = -1;
    // The loop keeps the last BeginPaint, so earlier paints are ignored.
    for (LONG i = 0; i < count; ++i) {
        if (probe.events[i].call == kPaintBeginPaint)
            begin = i;
    }
    if (begin < 0)
        return false;
    // True only when the event right before BeginPaint is an IsIconic that returned nonzero. With
    // BeginPaint as the first event, it is false.
    iconicBefore =
        begin > 0 && probe.events[begin - 1].call == kPaintIsIconic && probe.events[begin - 1].result;
    // The range runs to the last recorded event, so any call after EndPaint joins it and fails the
    // order check.
    paint.assign(probe.events + begin, probe.events + count);
    return true;
}

std::wstring Describe(const SPaintEvent& event)
{
    switch (event.call) {
    case kPaintIsIconic:
        return L"IsIconic";
    case kPaintBeginPaint:
        return L"BeginPaint";
    case kPaintSendMessage:
        return L"SendMessageW(" + Hex(static_cast<ULONG_PTR>(event.arguments[0])) + L")";
    case kPaintGetSystemMetrics:
        return L"GetSystemMetrics(" + std::to_wstring(event.arguments[0]) + L")";
    case kPaintGetClientRect:
        return L"GetClientRect";
    case kPaintDrawIcon:
        return L"DrawIcon(" + std::to_wstring(event.arguments[0]) + L", " +
               std::to_wstring(event.arguments[1]) + L")";
    case kPaintEndPaint:
        return L"EndPaint";
    }
    return L"?";
}

void ExpectPaintCalls(const std::vector<SPaintEvent>& paint, HWND dialog, HICON icon, CReport& report)
{
    std::wstring calls;
    for (const SPaintEvent& event : paint)
        calls += (calls.empty() ? L"" : L", ") + Describe(event);
    const LONG expected[] = {kPaintBeginPaint,       kPaintSendMessage,   kPaintGetSystemMetrics,
                             kPaintGetSystemMetrics, kPaintGetClientRect, kPaintDrawIcon,
                             kPaintEndPaint};
    // Exactly seven calls in this order are required. A different length fails before any element
    // is compared.
    bool order = paint.size() == sizeof(expected) / sizeof(expected[0]);
    for (size_t i = 0; order && i < paint.size(); ++i)
        order = paint[i].call == expected[i];
    report.Expect(order, L"the paint begins, erases the icon's background, reads the icon metrics and the "
                         L"client area, draws the icon and ends (" +
                             calls + L")");
    // The argument checks below index paint[0] to paint[6], which is valid only once the order has
    // matched.
    if (!order)
        return;
    const HDC dc = paint[0].dc;
    const SPaintEvent& erase = paint[1];
    report.Expect(erase.window == dialog && erase.arguments[0] == WM_ICONERASEBKGND && erase.dc == dc &&
                      erase.arguments[1] == 0,
                  L"WM_ICONERASEBKGND goes to the dialog with the paint's DC and 0");
    report.Expect(paint[2].arguments[0] == SM_CXICON && paint[3].arguments[0] == SM_CYICON,
                  L"the metrics read are SM_CXICON (11), then SM_CYICON (12)");
    const LONG cx = static_cast<LONG>(paint[2].result);
    const LONG cy = static_cast<LONG>(paint[3].result);
    const RECT& client = paint[4].rect;
    // The icon is centred with rounding up. For a 160 x 24 client area and a 32 x 32 icon, x =
    // (160 - 32 + 1) / 2 = 64 and y = (24 - 32 + 1) / 2 = -3 by truncating division.
    const LONG x = (client.right - client.left - cx + 1) / 2;
    const LONG y = (client.bottom - client.top - cy + 1) / 2;
    const SPaintEvent& draw = paint[5];
    report.Expect(draw.dc == dc && draw.arguments[0] == x && draw.arguments[1] == y,
                  L"the icon is drawn on the paint's DC at (" + std::to_wstring(x) + L", " +
                      std::to_wstring(y) + L") for a client area of " +
                      std::to_wstring(client.right - client.left) + L" x " +
                      std::to_wstring(client.bottom - client.top) + L" and an icon of " +
                      std::to_wstring(cx) + L" x " + std::to_wstring(cy));
    report.Expect(reinterpret_cast<HICON>(draw.arguments[2]) == icon && draw.result != 0,
                  L"the icon drawn is the window's icon, and DrawIcon succeeds (" +
                      Hex(static_cast<ULONG_PTR>(draw.arguments[2])) + L", " + std::to_wstring(draw.result) +
                      L")");
    report.Expect(paint[6].window == dialog && paint[6].dc == dc, L"the paint ends on the dialog");
}

// Has the minimised dialog painted: an invalidated window paints when its thread is idle;
// where the platform gives a minimised window no client area to paint, the paint message
// is sent.
bool PaintMinimised(CSession& session, const std::wstring& probeDll, SPaintProbe& probe, std::wstring& how,
                    std::wstring& error)
{
    HWND dialog = session.Dialog();
    // bErase TRUE marks the background for erasing as well.
    InvalidateRect(dialog, nullptr, TRUE);
    how = L"invalidated";
    if (WaitUntil(
            [&] {
                // Each poll reads the probe afresh; polling ends once a DrawIcon has been
                // recorded.
                return RunPaintProbe(session, probeDll, PAINT_PROBE_READ, probe, error) && HasDrawn(probe);
            },
            kPaintTimeoutMs))
        return true;
    how = L"WM_PAINT sent: the minimised window has no client area to invalidate";
    DWORD_PTR ignored = 0;
    // Reached only when no DrawIcon was seen in time. The sent WM_PAINT runs the handler before
    // returning, so a single read afterwards suffices.
    if (!Ask(dialog, WM_PAINT, 0, 0, ignored)) {
        error = L"no answer to WM_PAINT";
        return false;
    }
    // True here only means the probe ran; whether a paint was recorded is left to LastPaint.
    return RunPaintProbe(session, probeDll, PAINT_PROBE_READ, probe, error);
}

void ExpectIcons(const SPaintProbe& probe, CReport& report)
{
    if (!report.Expect(probe.answered != 0, L"the dialog answers WM_GETICON and WM_QUERYDRAGICON"))
        return;
    const auto big = reinterpret_cast<ULONG_PTR>(probe.bigIcon);
    const auto small = reinterpret_cast<ULONG_PTR>(probe.smallIcon);
    const auto drag = reinterpret_cast<ULONG_PTR>(probe.dragIcon);
    report.Expect(big != 0, L"the dialog has a big icon (" + Hex(big) + L")");
    report.Expect(small != 0, L"the dialog has a small icon (" + Hex(small) + L")");
    report.Expect(big == small, L"both are the one icon the dialog loaded");
    report.Expect(drag != 0 && drag == big, L"WM_QUERYDRAGICON gives that icon (" + Hex(drag) + L")");
    // The driver's own metrics stand for the system's big-icon size.
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    report.Expect(probe.iconWidth == cx && probe.iconHeight == cy,
                  L"its image is the system's big-icon size, " + std::to_wstring(cx) + L" x " +
                      std::to_wstring(cy) + L" (" + std::to_wstring(probe.iconWidth) + L" x " +
                      std::to_wstring(probe.iconHeight) + L")");
}

} // namespace

void CheckLogLimit(CSession& session, CReport& report)
{
    report.Section(L"the log's limit");
    HWND dialog = session.Dialog();
    DWORD_PTR limit = 0;
    // EM_GETLIMITTEXT goes to the log control itself, not to the dialog.
    const bool answered = Ask(GetDlgItem(dialog, kLog), EM_GETLIMITTEXT, 0, 0, limit);
    report.Expect(answered && limit == static_cast<DWORD_PTR>(kLogLimit),
                  L"the log takes at most 32768 characters (EM_GETLIMITTEXT: " + std::to_wstring(limit) +
                      L")");
}

void CheckIconsAndMinimisedDrawing(CSession& session, const std::wstring& probeDll,
                                   const CPausePoints& pauses, CReport& report)
{
    report.Section(L"icons, and drawing while minimised");
    HWND dialog = session.Dialog();
    SPaintProbe probe = {};
    std::wstring error;
    // Recording is set up before minimising, so the minimised paint gets recorded. hooked 0 means
    // it did not take.
    if (!RunPaintProbe(session, probeDll, PAINT_PROBE_WATCH, probe, error) || probe.hooked == 0) {
        report.Fail(L"the program's paint calls cannot be watched: " +
                    (error.empty() ? std::wstring(L"an import cannot be replaced") : error));
        return;
    }
    ExpectIcons(probe, report);
    // Kept as the handle that DrawIcon must receive.
    const HICON icon = probe.bigIcon;

    // Posted, so a handler that runs a modal loop cannot block the driver; the result is judged by
    // IsIconic instead.
    PostSysCommand(dialog, SC_MINIMIZE);
    if (!report.Expect(WaitUntil([&] { return IsIconic(dialog) != 0; }, kWindowTimeoutMs),
                       L"the minimise command minimises the dialog"))
        return;
    std::wstring how;
    const bool painted = PaintMinimised(session, probeDll, probe, how, error);
    std::vector<SPaintEvent> paint;
    bool iconic = false;
    // Thanks to &&, LastPaint runs only when painting succeeded.
    if (report.Expect(painted && LastPaint(probe, paint, iconic), L"the minimised dialog paints (" + how +
                                                                      (error.empty() ? L"" : L", " + error) +
                                                                      L")")) {
        report.Expect(iconic, L"its paint handler sees the dialog minimised");
        ExpectPaintCalls(paint, dialog, icon, report);
    }
    // The pause falls while the dialog is still minimised, so the screenshot shows that state.
    pauses.Pause(L"minimised");

    PostSysCommand(dialog, SC_RESTORE);
    report.Expect(
        WaitUntil([&] { return IsIconic(dialog) == 0 && IsWindowVisible(dialog); }, kWindowTimeoutMs),
        L"the restore command brings it back");
}

void CheckStatusLimit(const std::wstring& exe, CReport& report)
{
    report.Section(L"the status line's limit");
    CSession session(report);
    if (!session.Launch(exe))
        return;
    HWND dialog = session.Dialog();
    HWND status = GetDlgItem(dialog, kStatus);
    // The box is looked up by the caption ModuleStem derives from exe, with the main dialog as its
    // owner.
    const std::wstring caption = ModuleStem(exe);
    DWORD_PTR ignored = 0;

    // One character over: IDOK's saving exchange refuses it, says so, and the dialog stays.
    const std::wstring tooLong(kStatusLimit + 1, L'x');
    // WM_SETTEXT is not held to an edit control's EM_LIMITTEXT limit, so the dialog's own saving
    // exchange is what gets tested.
    Ask(status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(tooLong.c_str()), ignored);
    // Posted, because the handler shows a modal box that a sent message would wait out.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    HWND box = nullptr;
    WaitUntil([&] { return (box = FindDialog(session.Process().Id(), caption.c_str(), dialog)) != nullptr; },
              kWindowTimeoutMs);
    if (report.Expect(box != nullptr, L"4097 characters on the status line: IDOK shows a message box")) {
        bool names = false;
        // Any child whose text contains 4096 counts, whichever control shows the message.
        for (const SChildWindow& child : ChildrenOf(box))
            names = names || child.text.find(L"4096") != std::wstring::npos;
        report.Expect(names, L"it names the limit 4096");
        // Sent, so it returns once the box's button handler has run.
        Click(box, IDOK);
        report.Expect(WaitUntil(
                          [&] {
                              // Closed means the box is gone and the dialog is enabled again, so
                              // the modal loop has returned.
                              return FindDialog(session.Process().Id(), caption.c_str(), dialog) == nullptr &&
                                     IsWindowEnabled(dialog);
                          },
                          kWindowTimeoutMs),
                      L"OK closes it");
    }
    // Checked even when no box appeared.
    report.Expect(IsWindow(dialog) && IsWindowVisible(dialog), L"the dialog stays open");

    // At the limit: IDOK passes and the program ends.
    const std::wstring atLimit(kStatusLimit, L'x');
    Ask(status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(atLimit.c_str()), ignored);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // With exactly 4096 characters the exchange passes, and the end checks run on the same
    // session.
    session.ExpectProgramEnds(L"4096 characters on the status line, IDOK");
}
