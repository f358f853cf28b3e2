// What the driver tells the test run: UTF-8 lines on stdout, and a tally of failed checks.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "Watchdog.h"

std::string ToUtf8(const std::wstring& text);
// Shows control characters (\r, \n) so that a mismatch in line ends is visible.
std::wstring Visible(const std::wstring& text);

void PrintLine(const std::wstring& text);
void PrintLine(const std::string& utf8);

// Each failed expectation prints a message and counts; the run's exit code reads the tally.
class CReport {
public:
    void Section(const std::wstring& title);
    bool Expect(bool condition, const std::wstring& what);
    bool ExpectText(const std::wstring& what, const std::wstring& actual, const std::wstring& expected);
    void Fail(const std::wstring& what) { Expect(false, what); }
    int Failures() const { return m_failures; }
    DWORD ElapsedMs() const { return GetTickCount() - m_startTick; }

private:
    int m_failures = 0;
    std::unique_ptr<CWatch> m_section; // no section may last for ever
    DWORD m_startTick = GetTickCount();
};
