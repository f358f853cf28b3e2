#include <windows.h>

#include <string>

#include "Console.h"
#include "ShownText.h"

namespace {

HANDLE HandleOf(Stream stream)
{
    return ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

void WriteRaw(Stream stream, const std::string& bytes)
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
        WriteRaw(Stream::Out, m_bytes);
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

// Windows 10 and later read escape sequences once asked to; older consoles refuse and would
// print them. The console's mode is its own, shared with the shell: it is put back at exit.
class EscapeMode {
public:
    explicit EscapeMode(HANDLE console)
    {
        constexpr DWORD kVirtualTerminal = 0x0004; // ENABLE_VIRTUAL_TERMINAL_PROCESSING
        if (!::GetConsoleMode(console, &m_mode))
            return;
        m_reads = (m_mode & kVirtualTerminal) != 0;
        if (!m_reads && ::SetConsoleMode(console, m_mode | kVirtualTerminal)) {
            m_reads = true;
            m_console = console;
        }
    }
    ~EscapeMode()
    {
        if (m_console != nullptr)
            ::SetConsoleMode(m_console, m_mode);
    }
    EscapeMode(const EscapeMode&) = delete;
    EscapeMode& operator=(const EscapeMode&) = delete;

    bool Reads() const { return m_reads; }

private:
    DWORD m_mode = 0;
    bool m_reads = false;
    HANDLE m_console = nullptr; // set when the mode was changed
};

bool ReadsEscapes(Stream stream)
{
    static EscapeMode out(HandleOf(Stream::Out));
    static EscapeMode err(HandleOf(Stream::Err));
    return (stream == Stream::Out ? out : err).Reads();
}

// Blanks the cursor's row and puts the cursor at its start, through the console's calls.
void ClearRow(HANDLE console)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(console, &info))
        return;
    const COORD start = {0, info.dwCursorPosition.Y};
    DWORD written = 0;
    ::FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(info.dwSize.X), start, &written);
    ::SetConsoleCursorPosition(console, start);
}

} // namespace

void WriteText(Stream stream, const WString& text)
{
    if (stream == Stream::Err)
        BufferedOutput().Flush();
    if (IsTerminal(stream)) {
        DWORD written = 0;
        ::WriteConsoleW(HandleOf(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    } else {
        WriteBytes(stream, ShownBytes(text));
    }
}

bool TakesBytes(Stream stream)
{
    return !IsTerminal(stream);
}

void WriteBytes(Stream stream, const std::string& bytes)
{
    if (stream == Stream::Out) {
        BufferedOutput().Append(bytes);
    } else {
        BufferedOutput().Flush();
        WriteRaw(stream, bytes);
    }
}

bool IsTerminal(Stream stream)
{
    DWORD mode = 0;
    return ::GetConsoleMode(HandleOf(stream), &mode) != FALSE;
}

void RewriteLine(Stream stream, const WString& text)
{
    if (ReadsEscapes(stream)) {
        WriteText(stream, TEXT("\r\x1b[K") + text);
        return;
    }
    BufferedOutput().Flush();
    ClearRow(HandleOf(stream));
    WriteText(stream, text);
}
