#include "ConsoleReporter.h"

#include "Console.h"

namespace {

// Each line's own "\r\n" becomes a plain newline on a terminal or in a file.
WString ToPlainNewlines(const WString& text)
{
    WString plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == TEXT('\r') && i + 1 < text.size() && text[i + 1] == TEXT('\n'))
            continue;
        plain += text[i];
    }
    return plain;
}

} // namespace

CConsoleReporter::CConsoleReporter(bool quiet)
    : m_bQuiet(quiet), m_bStatusInPlace(IsTerminal(Stream::Err)), m_bStatusShown(false)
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
    if (m_bQuiet)
        return;
    // Keep the log off the line that the status is rewriting.
    if (m_bStatusInPlace && m_bStatusShown) {
        WriteText(Stream::Err, TEXT("\n"));
        m_bStatusShown = false;
    }
    WriteText(Stream::Out, ToPlainNewlines(text));
}

void CConsoleReporter::SetStatus(const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    m_strStatus = FormatV(format, args);
    va_end(args);
    if (m_bQuiet)
        return;
    if (m_bStatusInPlace) {
        WriteText(Stream::Err, TEXT("\r\x1b[K") + m_strStatus);
        m_bStatusShown = true;
    } else {
        WriteText(Stream::Err, m_strStatus + TEXT("\n"));
    }
}
