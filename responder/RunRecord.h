// The engine's face during a run: each log line and status is kept for the report and
// written to the run log as it comes, and passed on to a view when the front end has one.
#pragma once

#include <vector>

#include "Interactive.h"
#include "RunLog.h"
#include "WString.h"

// How a front end shows a run as it goes.
class RunView {
public:
    virtual ~RunView() = default;
    // Lines the run logged, each without its line end.
    virtual void ShowLog(const std::vector<WString>& lines) = 0;
    virtual void ShowStatus(const WString& status) = 0;
};

class RunRecord : public IInteractive {
public:
    // view may be null: the run is then kept and logged only.
    RunRecord(RunLog& runLog, RunView* view);

    void AppendLog(const WCHAR* format, ...) override;
    void SetStatus(const WCHAR* format, ...) override;

    // Each log line without its line end, in order.
    std::vector<WString> Lines() const;
    // The last status, its path escaped for a line of output; for the report, as valid text.
    const WString& Status() const { return m_status; }
    const WString& ReportStatus() const { return m_reportStatus; }

private:
    RunLog& m_runLog;
    RunView* m_view;
    WString m_log;
    WString m_status;
    WString m_reportStatus;
};
