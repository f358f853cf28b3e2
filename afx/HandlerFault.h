// What becomes of an exception that escapes a message handler: the dispatch catches it, the
// user is told in a message box, and the message counts as handled. The catching and the
// wording are free of the user-interface calls so that the host tests can check them.
#pragma once

#include <cstddef>

#include "WString.h"

namespace afx_fault {

// Fixed-size, so that telling the user needs no allocation: the fault may be std::bad_alloc.
constexpr size_t kMaxTextUnits = 256;

struct FaultText {
    WCHAR text[kMaxTextUnits];
};

extern const WCHAR kOutOfMemory[];
extern const WCHAR kFailedWithReason[]; // followed by the exception's own message
extern const WCHAR kUnknownFault[];

// The text for the exception being handled; call it inside a catch block only.
FaultText DescribeCurrentException() noexcept;

// Runs handler and returns what it returns. When it throws, the exception is caught and
// freed, report is given its text (report must not throw), and fallback is returned.
template <class Result, class Handler, class Report>
Result CallGuarded(Handler&& handler, Report&& report, Result fallback) noexcept
{
    FaultText fault;
    try {
        return handler();
    } catch (...) {
        fault = DescribeCurrentException();
    }
    report(fault);
    return fallback;
}

} // namespace afx_fault
