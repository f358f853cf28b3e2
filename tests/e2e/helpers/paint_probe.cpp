// Runs inside the program under test, on threads that the driver created.
#include "ImportSlot.h"
#include "PaintProbe.h"

namespace {

// The hooks write this on the dialog's thread and ReadPaint reads it on another thread; g_lock
// guards both.
SPaintProbe g_record = {};
CRITICAL_SECTION g_lock;
// Set once g_lock exists; until then ReadPaint leaves the probe untouched.
bool g_ready = false;
// Only calls made on this thread are recorded, so the probe's own threads and other threads leave
// no trace.
volatile DWORD g_thread = 0;

using IsIconicFn = BOOL(WINAPI*)(HWND);
using BeginPaintFn = HDC(WINAPI*)(HWND, LPPAINTSTRUCT);
using EndPaintFn = BOOL(WINAPI*)(HWND, const PAINTSTRUCT*);
using SendMessageFn = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
using GetSystemMetricsFn = int(WINAPI*)(int);
using GetClientRectFn = BOOL(WINAPI*)(HWND, LPRECT);
using DrawIconFn = BOOL(WINAPI*)(HDC, int, int, HICON);

// Each holds the import table's previous entry, and it stays null until that import has been
// replaced.
void* g_isIconic = nullptr;
void* g_beginPaint = nullptr;
void* g_endPaint = nullptr;
void* g_sendMessage = nullptr;
void* g_getSystemMetrics = nullptr;
void* g_getClientRect = nullptr;
void* g_drawIcon = nullptr;

void Record(const SPaintEvent& event)
{
    if (GetCurrentThreadId() != g_thread)
        return;
    EnterCriticalSection(&g_lock);
    // Count goes on rising past kPaintEvents, so the reader can tell that calls were dropped. With
    // room for 16, 19 calls store 16 and report 19.
    if (g_record.count < kPaintEvents)
        g_record.events[g_record.count] = event;
    ++g_record.count;
    LeaveCriticalSection(&g_lock);
}

BOOL WINAPI RecordIsIconic(HWND window)
{
    // Each recorder calls the real function first, so the recorded result is the one the program
    // gets back.
    const BOOL result = reinterpret_cast<IsIconicFn>(g_isIconic)(window);
    Record({kPaintIsIconic, window, nullptr, {}, result, {}});
    return result;
}

HDC WINAPI RecordBeginPaint(HWND window, LPPAINTSTRUCT paint)
{
    const HDC dc = reinterpret_cast<BeginPaintFn>(g_beginPaint)(window, paint);
    Record({kPaintBeginPaint, window, dc, {}, 0, {}});
    return dc;
}

BOOL WINAPI RecordEndPaint(HWND window, const PAINTSTRUCT* paint)
{
    // Recorded before the real call, while the paint structure still names the device context
    // being released.
    Record({kPaintEndPaint, window, paint != nullptr ? paint->hdc : nullptr, {}, 0, {}});
    return reinterpret_cast<EndPaintFn>(g_endPaint)(window, paint);
}

LRESULT WINAPI RecordSendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only the icon background erase is recorded; every other message passes straight through.
    if (message == WM_ICONERASEBKGND)
        Record({kPaintSendMessage,
                window,
                reinterpret_cast<HDC>(wParam),
                {LONG_PTR(message), lParam, 0},
                0,
                {}});
    return reinterpret_cast<SendMessageFn>(g_sendMessage)(window, message, wParam, lParam);
}

int WINAPI RecordGetSystemMetrics(int index)
{
    const int result = reinterpret_cast<GetSystemMetricsFn>(g_getSystemMetrics)(index);
    Record({kPaintGetSystemMetrics, nullptr, nullptr, {index, 0, 0}, result, {}});
    return result;
}

BOOL WINAPI RecordGetClientRect(HWND window, LPRECT rect)
{
    const BOOL result = reinterpret_cast<GetClientRectFn>(g_getClientRect)(window, rect);
    SPaintEvent event = {kPaintGetClientRect, window, nullptr, {}, result, {}};
    // The rectangle is copied only when the call succeeded.
    if (result && rect != nullptr)
        event.rect = *rect;
    Record(event);
    return result;
}

BOOL WINAPI RecordDrawIcon(HDC dc, int x, int y, HICON icon)
{
    const BOOL result = reinterpret_cast<DrawIconFn>(g_drawIcon)(dc, x, y, icon);
    Record({kPaintDrawIcon, nullptr, dc, {x, y, reinterpret_cast<LONG_PTR>(icon)}, result, {}});
    return result;
}

bool HookAll()
{
    struct {
        const char* function;
        void* replacement;
        void** previous;
    } const hooks[] = {
        {"IsIconic", reinterpret_cast<void*>(&RecordIsIconic), &g_isIconic},
        {"BeginPaint", reinterpret_cast<void*>(&RecordBeginPaint), &g_beginPaint},
        {"EndPaint", reinterpret_cast<void*>(&RecordEndPaint), &g_endPaint},
        {"SendMessageW", reinterpret_cast<void*>(&RecordSendMessage), &g_sendMessage},
        {"GetSystemMetrics", reinterpret_cast<void*>(&RecordGetSystemMetrics), &g_getSystemMetrics},
        {"GetClientRect", reinterpret_cast<void*>(&RecordGetClientRect), &g_getClientRect},
        {"DrawIcon", reinterpret_cast<void*>(&RecordDrawIcon), &g_drawIcon},
    };
    bool all = true;
    for (const auto& hook : hooks) {
        // Hooked once: a second replacement would make the recorder call itself.
        if (*hook.previous == nullptr)
            all = ReplaceImport("user32.dll", hook.function, hook.replacement, hook.previous) && all;
    }
    return all;
}

bool Ask(HWND window, UINT message, WPARAM wParam, HICON& icon)
{
    DWORD_PTR answer = 0;
    // Waits up to 10 s for the dialog's thread to answer; icon gets whatever came back, even when
    // nothing answered.
    const bool answered = SendMessageTimeoutW(window, message, wParam, 0, SMTO_NORMAL, 10000, &answer) != 0;
    icon = reinterpret_cast<HICON>(answer);
    return answered;
}

bool AskIcons(HWND dialog, SPaintProbe& probe)
{
    const bool big = Ask(dialog, WM_GETICON, ICON_BIG, probe.bigIcon);
    const bool small = Ask(dialog, WM_GETICON, ICON_SMALL, probe.smallIcon);
    const bool drag = Ask(dialog, WM_QUERYDRAGICON, 0, probe.dragIcon);
    ICONINFO info = {};
    // GetIconInfo hands back its own copies of the bitmaps, which is why both are deleted; an icon
    // without a colour bitmap is measured by its mask.
    if (probe.bigIcon != nullptr && GetIconInfo(probe.bigIcon, &info)) {
        BITMAP bitmap = {};
        GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
        probe.iconWidth = bitmap.bmWidth;
        probe.iconHeight = bitmap.bmHeight;
        if (info.hbmColor != nullptr)
            DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    return big && small && drag;
}

} // namespace

extern "C" __declspec(dllexport) DWORD WINAPI WatchPaint(LPVOID parameter)
{
    SPaintProbe* probe = static_cast<SPaintProbe*>(parameter);
    if (!g_ready) {
        InitializeCriticalSection(&g_lock);
        g_ready = true;
    }
    // The icons are asked for before the record is cleared, so whatever the questions set off is
    // never part of the record.
    probe->answered = AskIcons(probe->dialog, *probe) ? 1 : 0;
    EnterCriticalSection(&g_lock);
    g_record = {};
    g_thread = GetWindowThreadProcessId(probe->dialog, nullptr);
    LeaveCriticalSection(&g_lock);
    // Hooks go in last, once the record is empty and the thread is set.
    probe->hooked = HookAll() ? 1 : 0;
    return 0;
}

extern "C" __declspec(dllexport) DWORD WINAPI ReadPaint(LPVOID parameter)
{
    SPaintProbe* probe = static_cast<SPaintProbe*>(parameter);
    if (!g_ready)
        return 0;
    // Copying the record would overwrite the probe's hooked flag, so the flag is kept aside and
    // put back.
    const LONG hooked = probe->hooked;
    EnterCriticalSection(&g_lock);
    *probe = g_record;
    LeaveCriticalSection(&g_lock);
    probe->hooked = hooked;
    return 0;
}
