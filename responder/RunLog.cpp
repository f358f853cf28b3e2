/*
 * Appends timestamped lines to the run's log file, each tagged with a kind word, and stops writing
 * for good after the first failed write or flush.
 */
#include "RunLog.h"

#include "ShownText.h"
#include "System.h"

bool RunLog::Open(const WString& path)
{
    m_path = path;
    // The file is opened in append mode, so repeated runs add to one file; if the open fails, the
    // file stays null and Write returns at once.
    m_file.reset(OpenFile(path, "ab"));
    return m_file != nullptr;
}

void RunLog::Write(const char* kind, const WString& text)
{
    if (!m_file)
        return;
    const std::string line = UtcTimestamp() + " " + kind + " " + ShownBytes(EscapeControls(text)) + "\n";
    // Flushed each time: a run cut short still leaves what it did.
    if (std::fwrite(line.data(), 1, line.size(), m_file.get()) != line.size() ||
        std::fflush(m_file.get()) != 0) {
        // The system error is kept and the file dropped, so later Writes do nothing and the run
        // can say Failure() at its end.
        m_failure = LastSystemError();
        m_failed = true;
        m_file.reset();
    }
}
