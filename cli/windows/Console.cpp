#include <windows.h>

#include <string>

#include "Console.h"
#include "ShownText.h"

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
class OutputBuffer {
public:
    OutputBuffer() = default;
    ~OutputBuffer() { Flush(); }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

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

OutputBuffer& BufferedOutput()
{
    static OutputBuffer buffer;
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
        BufferedOutput().Append(ShownBytes(text));
    } else {
        WriteBytes(stream, ShownBytes(text));
    }
}

bool IsTerminal(Stream stream)
{
    DWORD mode = 0;
    return ::GetConsoleMode(HandleOf(stream), &mode) != FALSE;
}
