// The minimised drawing happens inside the program's paint handler, where the driver can't
// see it, and Wine answers another process's WM_GETICON and WM_QUERYDRAGICON with 0. The probe replaces the
// program's imports of the calls that drawing makes with recorders (WatchPaint) and hands back what the
// dialog's thread called since, in order, with arguments and results (ReadPaint). Both run inside the
// program, on threads that the driver created, with this record as their parameter.
#pragma once

#include <windows.h>

enum EPaintCall : LONG {
    kPaintIsIconic = 1,
    kPaintBeginPaint,
    kPaintSendMessage, // WM_ICONERASEBKGND only
    kPaintGetSystemMetrics,
    kPaintGetClientRect,
    kPaintDrawIcon,
    kPaintEndPaint,
};

struct SPaintEvent {
    LONG call;             // EPaintCall
    HWND window;           // IsIconic, BeginPaint, SendMessageW, GetClientRect, EndPaint
    HDC dc;                // BeginPaint's result, SendMessageW's WPARAM, DrawIcon's first argument
    LONG_PTR arguments[3]; // SendMessageW: message, LPARAM; GetSystemMetrics: index; DrawIcon: x, y, icon
    LONG_PTR result;       // IsIconic, GetSystemMetrics, DrawIcon
    RECT rect;             // GetClientRect
};

const LONG kPaintEvents = 64;

struct SPaintProbe {
    HWND dialog; // in: whose thread's calls are recorded
    LONG hooked; // out: 1 when every import was replaced
    // out (WatchPaint): the dialog's answers to WM_GETICON (ICON_BIG, ICON_SMALL) and
    // WM_QUERYDRAGICON, asked from inside the program; answered is 0 when one timed out.
    LONG answered;
    HICON bigIcon;
    HICON smallIcon;
    HICON dragIcon;
    LONG iconWidth; // of the big icon's image, 0 when it has none
    LONG iconHeight;
    LONG count; // out (ReadPaint): the calls recorded, at most kPaintEvents kept
    SPaintEvent events[kPaintEvents];
};

#define PAINT_PROBE_WATCH "WatchPaint"
#define PAINT_PROBE_READ "ReadPaint"
