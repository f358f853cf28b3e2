// The native thread query of ntdll, reached by programs through GetProcAddress only.
#pragma once

#include <windows.h>

namespace winmodel::detail {

// The information classes modelled: the routine the thread was created to run, and the
// basic information's client id.
constexpr int kThreadQuerySetWin32StartAddress = 9;
constexpr int kThreadBasicInformation = 0;

constexpr LONG kStatusSuccess = 0;
constexpr LONG kStatusInvalidInfoClass = static_cast<LONG>(0xC0000003);
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr LONG kStatusAccessViolation = static_cast<LONG>(0xC0000005);
constexpr LONG kStatusInvalidHandle = static_cast<LONG>(0xC0000008);
constexpr LONG kStatusAccessDenied = static_cast<LONG>(0xC0000022);

} // namespace winmodel::detail

extern "C" LONG WINAPI NtQueryInformationThread(HANDLE thread, int informationClass, PVOID information,
                                                ULONG informationLength, ULONG* returnLength);
