#include "ConsoleReporter.h"

#include "Console.h"
#include "Display.h"
#include "ShownText.h"

ConsoleReporter::ConsoleReporter(bool quiet, bool showLog)
    : m_quiet(quiet), m_showLog(showLog), m_statusInPlace(IsTerminal(Stream::Err))
{
}

ConsoleReporter::~ConsoleReporter()
{
    EndStatusLine();
}

void ConsoleReporter::EndStatusLine()
{
    if (!m_statusShown)
        return;
    WriteText(Stream::Err, TEXT("\n"));
    m_statusShown = false;
}

void ConsoleReporter::Line(const WString& line)
{
    if (m_quiet)
        return;
    EndStatusLine();
    WriteLine(Stream::Out, line);
}

// Scripts read these: the names go out as they are, even on a terminal.
void ConsoleReporter::Record(const WString& line)
{
    EndStatusLine();
    WriteText(Stream::Out, line);
    WriteText(Stream::Out, TEXT("\n"));
}

// Not on a terminal, where each line is to be seen as it comes, not in blocks.
bool ConsoleReporter::TakesRecordBytes() const
{
    return TakesBytes(Stream::Out) && !IsTerminal(Stream::Out);
}

void ConsoleReporter::RecordBytes(const std::string& lines)
{
    EndStatusLine();
    WriteBytes(Stream::Out, lines);
}

void ConsoleReporter::Problem(const WString& message)
{
    EndStatusLine();
    ShowError(message);
}

void ConsoleReporter::ShowLog(const std::vector<WString>& lines)
{
    if (m_quiet || !m_showLog)
        return;
    EndStatusLine();
    for (const WString& line : lines)
        WriteLine(Stream::Out, line);
}

void ConsoleReporter::ShowStatus(const WString& status)
{
    if (m_quiet)
        return;
    if (m_statusInPlace) {
        RewriteLine(Stream::Err, EscapeControls(status));
        m_statusShown = true;
    } else {
        WriteLine(Stream::Err, status);
    }
}
