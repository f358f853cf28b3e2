// An IInteractive that keeps what the engine reported, call by call.
#pragma once

#include <vector>

#include "Interactive.h"
#include "Format.h"

class CRecordingInteractive : public IInteractive {
public:
    void AppendLog(const WCHAR* format, ...) override
    {
        va_list args;
        va_start(args, format);
        m_logs.push_back(FormatV(format, args));
        va_end(args);
    }
    void SetStatus(const WCHAR* format, ...) override
    {
        va_list args;
        va_start(args, format);
        m_statuses.push_back(FormatV(format, args));
        va_end(args);
    }

    // The whole log as a dialog would hold it.
    WString Log() const
    {
        WString all;
        for (const WString& line : m_logs)
            all += line;
        return all;
    }

    std::vector<WString> m_logs;
    std::vector<WString> m_statuses;
};
