/*
 * Tests CallGuarded, which runs a handler and passes any exception it throws to a report callback
 * as a FaultText. In that case it returns a fallback value instead of the handler's result.
 * Parameterized cases map each kind of throw to the text shown, and two more tests cover a normal
 * return and nested guards.
 */
#include "HandlerFault.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace {

using afx_fault::CallGuarded;
using afx_fault::FaultText;
using afx_fault::kMaxTextUnits;

// Builds an expected message: a fixed lead, such as kFailedWithReason, followed by the exception's
// reason.
WString Joined(const WCHAR* lead, const WString& rest)
{
    return WString(lead) + rest;
}

struct ThrowCase {
    const char* name;
    std::function<void()> handler;
    WString expected;
};

class HandlerFaultTest : public testing::TestWithParam<ThrowCase> {};

TEST_P(HandlerFaultTest, CaughtReportedOnceAndTheFallbackReturned)
{
    // Counts the reports, so a fault reported twice or not at all fails; the handler's return of 1
    // is never reached.
    int reports = 0;
    WString shown;
    const long result = CallGuarded(
        [&]() -> long {
            GetParam().handler();
            return 1;
        },
        [&](const FaultText& fault) {
            ++reports;
            shown = fault.text;
        },
        -7L);
    EXPECT_EQ(result, -7L);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(shown, GetParam().expected);
}

// 1000 units is more than the case expects to see: the lead plus x's are cut to kMaxTextUnits - 1
// units in total.
const std::string kLongReason(1000, 'x');

// bad_alloc and bad_array_new_length both show kOutOfMemory, and an empty reason and a thrown int
// both show kUnknownFault. Each test instance is named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Exceptions, HandlerFaultTest,
    testing::Values(ThrowCase{"OutOfMemory", [] { throw std::bad_alloc(); }, afx_fault::kOutOfMemory},
                    ThrowCase{"ArrayTooLong", [] { throw std::bad_array_new_length(); },
                              afx_fault::kOutOfMemory},
                    ThrowCase{"WithReason", [] { throw std::runtime_error("disk gone"); },
                              Joined(afx_fault::kFailedWithReason, TEXT("disk gone"))},
                    // Bytes past ASCII are in no known encoding: each is marked, none dropped.
                    ThrowCase{"NonAsciiReason", [] { throw std::runtime_error("caf\xC3\xA9!"); },
                              Joined(afx_fault::kFailedWithReason, TEXT("caf\xFFFD\xFFFD!"))},
                    ThrowCase{"LongReasonCut", [] { throw std::runtime_error(kLongReason); },
                              Joined(afx_fault::kFailedWithReason,
                                     WString(kMaxTextUnits - 1 - WString(afx_fault::kFailedWithReason).size(),
                                             static_cast<WCHAR>('x')))},
                    ThrowCase{"EmptyReason", [] { throw std::runtime_error(""); }, afx_fault::kUnknownFault},
                    ThrowCase{"NotAnException", [] { throw 42; }, afx_fault::kUnknownFault}),
    [](const testing::TestParamInfo<ThrowCase>& info) { return info.param.name; });

TEST(HandlerFault, AHandlerThatReturnsIsNotReported)
{
    int reports = 0;
    EXPECT_EQ(CallGuarded([] { return 5L; }, [&](const FaultText&) { ++reports; }, 0L), 5L);
    EXPECT_EQ(reports, 0);
}

// A handler that sends a message to its own window: the inner fault is told and the outer
// handler goes on to its own end.
TEST(HandlerFault, AnInnerFaultLeavesTheOuterHandlerRunning)
{
    WString shown;
    const auto report = [&](const FaultText& fault) { shown += fault.text; };
    const long outer = CallGuarded(
        [&] {
            // The inner guard reports the bad_alloc and returns its fallback 0. The outer handler
            // then goes on and returns 0 + 3 = 3 without a report of its own.
            const long inner = CallGuarded([]() -> long { throw std::bad_alloc(); }, report, 0L);
            return inner + 3;
        },
        report, -1L);
    EXPECT_EQ(outer, 3L);
    EXPECT_EQ(shown, afx_fault::kOutOfMemory);
}

} // namespace
