#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Console.h"

namespace {

HANDLE HandleOf(Stream stream)
{
    return ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

void WriteBytes(Stream stream, const std::string& bytes)
{
    DWORD written = 0;
    ::WriteFile(HandleOf(stream), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Standard output that is not a console is written in blocks, flushed at exit and before
// anything goes to standard error, so that the two keep their order when they end up together.
class COutputBuffer {
public:
    COutputBuffer() = default;
    ~COutputBuffer() { Flush(); }
    COutputBuffer(const COutputBuffer&) = delete;
    COutputBuffer& operator=(const COutputBuffer&) = delete;

    void Append(const std::string& bytes)
    {
        m_bytes += bytes;
        if (m_bytes.size() >= kBlockBytes)
            Flush();
    }
    void Flush()
    {
        if (m_bytes.empty())
            return;
        WriteBytes(Stream::Out, m_bytes);
        m_bytes.clear();
    }

private:
    static constexpr size_t kBlockBytes = 64 * 1024;
    std::string m_bytes;
};

COutputBuffer& BufferedOutput()
{
    static COutputBuffer buffer;
    return buffer;
}

} // namespace

void WriteText(Stream stream, const WString& text)
{
    if (stream == Stream::Err)
        BufferedOutput().Flush();
    if (IsTerminal(stream)) {
        DWORD written = 0;
        ::WriteConsoleW(HandleOf(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    } else if (stream == Stream::Out) {
        BufferedOutput().Append(ToUtf8(text));
    } else {
        WriteBytes(stream, ToUtf8(text));
    }
}

bool IsTerminal(Stream stream)
{
    DWORD mode = 0;
    return ::GetConsoleMode(HandleOf(stream), &mode) != FALSE;
}

bool IsDirectory(const WString& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SetEnvironment(const WString& name, const WString& value)
{
    return ::SetEnvironmentVariableW(name.c_str(), value.c_str()) != FALSE;
}

bool GetEnvironment(const WString& name, WString& value)
{
    const DWORD needed = ::GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (needed == 0)
        return false;
    std::vector<WCHAR> buffer(needed);
    const DWORD length = ::GetEnvironmentVariableW(name.c_str(), buffer.data(), needed);
    if (length == 0 || length >= needed)
        return false;
    value.assign(buffer.data(), length);
    return true;
}

std::string UtcTimestamp()
{
    SYSTEMTIME utc = {};
    ::GetSystemTime(&utc);
    char text[64];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", utc.wYear, utc.wMonth, utc.wDay,
                  utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds);
    return text;
}

std::FILE* OpenFile(const WString& path, const char* mode)
{
    const WString wideMode = FromUtf8(mode);
    return ::_wfopen(path.c_str(), wideMode.c_str());
}
