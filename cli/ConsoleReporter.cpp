#include "ConsoleReporter.h"

#include "Console.h"
#include "Display.h"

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

} // namespace

CConsoleReporter::CConsoleReporter(bool printLog, bool printStatus, CRunLog& runLog)
    : m_bPrintLog(printLog), m_bPrintStatus(printStatus), m_bStatusInPlace(IsTerminal(Stream::Err)),
      m_bStatusShown(false), m_runLog(runLog)
{
}

CConsoleReporter::~CConsoleReporter()
{
    if (m_bStatusInPlace && m_bStatusShown)
        WriteText(Stream::Err, TEXT("\n"));
}

void CConsoleReporter::AppendLog(const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const WString text = FormatV(format, args);
    va_end(args);
    m_strLog += text;
    const std::vector<WString> lines = SplitLines(text);
    for (const WString& line : lines)
        m_runLog.Write("log", line);
    if (!m_bPrintLog)
        return;
    // Keep the log off the line that the status is rewriting.
    if (m_bStatusInPlace && m_bStatusShown) {
        WriteText(Stream::Err, TEXT("\n"));
        m_bStatusShown = false;
    }
    for (const WString& line : lines)
        WriteLine(Stream::Out, line);
}

void CConsoleReporter::SetStatus(const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    m_strStatus = FormatV(format, args);
    va_end(args);
    m_runLog.Write("status", m_strStatus);
    if (!m_bPrintStatus)
        return;
    if (m_bStatusInPlace) {
        WriteText(Stream::Err, TEXT("\r\x1b[K") + EscapeControls(m_strStatus));
        m_bStatusShown = true;
    } else {
        WriteLine(Stream::Err, m_strStatus);
    }
}

std::vector<WString> CConsoleReporter::Lines() const
{
    return SplitLines(m_strLog);
}
