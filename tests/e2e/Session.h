// One start of the program under test with its main dialog, and what every check needs.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "Program.h"
#include "Report.h"

extern const wchar_t kNotice[];
extern const wchar_t kAllClearLine[];
extern const wchar_t kLiveVirusLine[];
extern const wchar_t kVirusFileLine[];
extern const wchar_t kVirusFileFailedLine[];

enum EControl { kExitButton = IDCANCEL, kLog = 1001, kScanButton = 1002, kStatus = 1003 };

const DWORD kWindowTimeoutMs = 10000;

// Points where the test script may look at the screen. At each one the driver prints
// "pause NAME" and waits until the script answers by creating NAME.done in the folder
// (it takes a screenshot meanwhile). Without a folder there are no pauses.
class CPausePoints {
public:
    explicit CPausePoints(std::wstring folder) : m_folder(std::move(folder)) {}
    void Pause(const std::wstring& name) const;

private:
    std::wstring m_folder;
};

class CSession {
public:
    explicit CSession(CReport& report) : m_report(report) {}

    // Starts the program and waits for its main dialog; false (reported) when none shows.
    bool Launch(const std::wstring& exe);
    // Ends the program by the given action and checks that it really ends, without a crash.
    void ExpectProgramEnds(const std::wstring& how);

    HWND Dialog() const { return m_dialog; }
    CChildProcess& Process() { return m_process; }
    std::wstring Log() const;
    std::wstring Status() const;

private:
    CReport& m_report;
    CChildProcess m_process;
    HWND m_dialog = nullptr;
};
