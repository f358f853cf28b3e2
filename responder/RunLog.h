// --log FILE: every log line and status change of a run, appended with a UTC timestamp.
#pragma once

#include <cstdio>
#include <memory>

#include "FilePtr.h"
#include "WString.h"

class RunLog {
public:
    // Without a path the log writes nothing.
    bool Open(const WString& path);

    // "2024-05-01T12:00:00.000Z kind text", control characters escaped: people read it
    // with a pager or tail it on a terminal.
    void Write(const char* kind, const WString& text);

    // A write that failed ends the log's writing; the run goes on and says so at its end.
    bool Failed() const { return m_failed; }
    const WString& Path() const { return m_path; }
    const WString& Failure() const { return m_failure; }

private:
    FilePtr m_file;
    WString m_path;
    bool m_failed = false;
    WString m_failure;
};
