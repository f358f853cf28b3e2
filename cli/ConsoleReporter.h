// The scanner's face to the engine: log lines to standard output, status to standard error,
// both into the run's log file; the lines are kept for the report.
#pragma once

#include <vector>

#include "Interactive.h"
#include "RunLog.h"
#include "WideText.h"

class CConsoleReporter : public IInteractive {
public:
    // printLog / printStatus: show them on the terminal or stream as well as keeping them.
    CConsoleReporter(bool printLog, bool printStatus, CRunLog& runLog);
    ~CConsoleReporter();
    CConsoleReporter(const CConsoleReporter&) = delete;
    CConsoleReporter& operator=(const CConsoleReporter&) = delete;

    void AppendLog(const WCHAR* format, ...) override;
    void SetStatus(const WCHAR* format, ...) override;

    // Each log line without its line end, in order.
    std::vector<WString> Lines() const;
    const WString& Status() const { return m_strStatus; }

private:
    bool m_bPrintLog;
    bool m_bPrintStatus;
    bool m_bStatusInPlace; // standard error is a terminal: one line, rewritten
    bool m_bStatusShown;
    CRunLog& m_runLog;
    WString m_strLog;
    WString m_strStatus;
};
