#include "RunLog.h"

#include "Console.h"
#include "Display.h"

bool CRunLog::Open(const WString& path)
{
    m_file.reset(OpenFile(path, "ab"));
    return m_file != nullptr;
}

void CRunLog::Write(const char* kind, const WString& text)
{
    if (!m_file)
        return;
    const std::string line = UtcTimestamp() + " " + kind + " " + ToUtf8(EscapeControls(text)) + "\n";
    std::fwrite(line.data(), 1, line.size(), m_file.get());
    std::fflush(m_file.get()); // a run cut short still leaves what it did
}
