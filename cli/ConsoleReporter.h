// The responder on a terminal: the run's log lines to standard output, its status to
// standard error (one line rewritten in place when that is a terminal), results to standard
// output and problems to standard error.
#pragma once

#include <vector>

#include "Output.h"
#include "RunRecord.h"
#include "WString.h"

class ConsoleReporter : public Output, public RunView {
public:
    // quiet: nothing but problems and records (a report, verdicts for scripts);
    // showLog: the run's log lines as well, when standard output is not taken by a report.
    ConsoleReporter(bool quiet, bool showLog);
    ~ConsoleReporter() override;
    ConsoleReporter(const ConsoleReporter&) = delete;
    ConsoleReporter& operator=(const ConsoleReporter&) = delete;

    void Line(const WString& line) override;
    void Record(const WString& line) override;
    bool TakesRecordBytes() const override;
    void RecordBytes(const std::string& lines) override;
    void Problem(const WString& message) override;

    void ShowLog(const std::vector<WString>& lines) override;
    void ShowStatus(const WString& status) override;

private:
    // Keeps other text off the line that the status is rewriting.
    void EndStatusLine();

    bool m_quiet;
    bool m_showLog;
    bool m_statusInPlace; // standard error is a terminal: one line, rewritten
    bool m_statusShown = false;
};
