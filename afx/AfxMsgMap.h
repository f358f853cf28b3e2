// Message maps: static tables of (message, notification, id range, handler) chained to the
// base class's table. Each entry calls its handler through a small typed thunk, so a handler
// with the wrong signature fails to compile instead of being called with garbage.
#pragma once

#include <windows.h>

class CCmdTarget;

// Calls the handler of one entry; the target is an object of the class that owns the entry.
typedef LRESULT (*AFX_PTHUNK)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // window message; 0 ends the table
    UINT nCode;    // WM_COMMAND only: notification code (0 for ON_COMMAND)
    UINT nID;      // WM_COMMAND only: first command or control id
    UINT nLastID;  // WM_COMMAND only: last id of the range
    AFX_PTHUNK pfnThunk;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

namespace afx_detail {

template <class TMember> struct MemberClass;
template <class TClass, class TFunction> struct MemberClass<TFunction TClass::*> {
    using type = TClass;
};

// The object dispatching to an entry is always of the entry's class or derived from it, and
// the handler's class is that class or one of its bases: the downcast is sound.
template <auto pfnHandler> typename MemberClass<decltype(pfnHandler)>::type* Target(CCmdTarget* pTarget)
{
    return static_cast<typename MemberClass<decltype(pfnHandler)>::type*>(pTarget);
}

template <auto pfnHandler> LRESULT Thunk_v_v(CCmdTarget* pTarget, WPARAM, LPARAM)
{
    (Target<pfnHandler>(pTarget)->*pfnHandler)();
    return 0;
}

template <auto pfnHandler> LRESULT Thunk_v_u_l(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam)
{
    (Target<pfnHandler>(pTarget)->*pfnHandler)(static_cast<UINT>(wParam), lParam);
    return 0;
}

template <auto pfnHandler> LRESULT Thunk_b_help(CCmdTarget* pTarget, WPARAM, LPARAM lParam)
{
    return (Target<pfnHandler>(pTarget)->*pfnHandler)(reinterpret_cast<HELPINFO*>(lParam));
}

template <auto pfnHandler> LRESULT Thunk_h_v(CCmdTarget* pTarget, WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>((Target<pfnHandler>(pTarget)->*pfnHandler)());
}

} // namespace afx_detail

#define afx_msg

#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const AFX_MSGMAP* GetThisMessageMap();                                                            \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AFX_MSGMAP* theClass::GetMessageMap() const                                                        \
    {                                                                                                        \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                          \
    {                                                                                                        \
        using ThisClass [[maybe_unused]] = theClass;                                                         \
        using TheBaseClass = baseClass;                                                                      \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                                                    \
    {                                                                                                        \
        0, 0, 0, 0, nullptr                                                                                  \
    }                                                                                                        \
    }                                                                                                        \
    ;                                                                                                        \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &entries[0]};                    \
    return &messageMap;                                                                                      \
    }

// Menu items, accelerators and push buttons (BN_CLICKED is 0) all arrive with code 0 or 1.
#define ON_COMMAND(id, memberFxn) {WM_COMMAND, 0, (id), (id), &afx_detail::Thunk_v_v<memberFxn>},

#define ON_BN_CLICKED(id, memberFxn) {WM_COMMAND, BN_CLICKED, (id), (id), &afx_detail::Thunk_v_v<memberFxn>},

#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, &afx_detail::Thunk_v_v<&ThisClass::OnPaint>},

#define ON_WM_SYSCOMMAND() {WM_SYSCOMMAND, 0, 0, 0, &afx_detail::Thunk_v_u_l<&ThisClass::OnSysCommand>},

#define ON_WM_HELPINFO() {WM_HELP, 0, 0, 0, &afx_detail::Thunk_b_help<&ThisClass::OnHelpInfo>},

#define ON_WM_QUERYDRAGICON()                                                                                \
    {WM_QUERYDRAGICON, 0, 0, 0, &afx_detail::Thunk_h_v<&ThisClass::OnQueryDragIcon>},
