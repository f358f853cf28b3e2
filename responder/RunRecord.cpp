#include "RunRecord.h"
#include "EngineTexts.h"
#include "Format.h"
#include "ShownPath.h"
#include "ShownText.h"

#include <cstdarg>

namespace {

// The log's lines without their "\r\n"; a last line without one counts as well.
std::vector<WString> SplitLines(const WString& text)
{
    std::vector<WString> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find(TEXT("\r\n"), begin);
        if (end == WString::npos)
            end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 2;
    }
    return lines;
}

// The file being scanned, named as the system writes it and escaped as every shown name is:
// for line output, and as valid text for the report.
void StatusTexts(const WCHAR* format, va_list args, WString& status, WString& reportStatus)
{
    if (WString(format) != kScanningStatus) {
        status = FormatV(format, args);
        reportStatus = status;
        return;
    }
    const WString path = ShownPath(va_arg(args, const WCHAR*));
    status = Format(format, EscapeName(path).c_str());
    reportStatus = Format(format, EscapeNameAsText(path).c_str());
}

} // namespace

RunRecord::RunRecord(RunLog& runLog, RunView* view) : m_runLog(runLog), m_view(view)
{
}

void RunRecord::AppendLog(const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const WString text = FormatV(format, args);
    va_end(args);
    m_log += text;
    const std::vector<WString> lines = SplitLines(text);
    for (const WString& line : lines)
        m_runLog.Write("log", line);
    if (m_view != nullptr)
        m_view->ShowLog(lines);
}

void RunRecord::SetStatus(const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    StatusTexts(format, args, m_status, m_reportStatus);
    va_end(args);
    m_runLog.Write("status", m_status);
    if (m_view != nullptr)
        m_view->ShowStatus(m_status);
}

std::vector<WString> RunRecord::Lines() const
{
    return SplitLines(m_log);
}
