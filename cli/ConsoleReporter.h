// The scanner's face to the engine: log lines to standard output, status to standard error.
#pragma once

#include "Interactive.h"
#include "WideText.h"

class CConsoleReporter : public IInteractive {
public:
    // quiet: keep the texts without printing them (for the JSON report).
    explicit CConsoleReporter(bool quiet);
    ~CConsoleReporter();
    CConsoleReporter(const CConsoleReporter&) = delete;
    CConsoleReporter& operator=(const CConsoleReporter&) = delete;

    void AppendLog(const WCHAR* format, ...) override;
    void SetStatus(const WCHAR* format, ...) override;

    const WString& Log() const { return m_strLog; }
    const WString& Status() const { return m_strStatus; }

private:
    bool m_bQuiet;
    bool m_bStatusInPlace; // standard error is a terminal: one line, rewritten
    bool m_bStatusShown;
    WString m_strLog;
    WString m_strStatus;
};
