#include <unistd.h>

#include <cstdio>

#include "Console.h"
#include "ShownText.h"

// Standard output keeps the C library's buffer: a line at a time on a terminal, in blocks
// otherwise, flushed at exit. It is flushed before anything goes to standard error, so that
// the two keep their order when they end up together.
void WriteText(Stream stream, const WString& text)
{
    // Host names that are not UTF-8 go out as their own bytes, as scripts expect them.
    WriteBytes(stream, ShownBytes(text));
}

bool TakesBytes(Stream)
{
    return true;
}

void WriteBytes(Stream stream, const std::string& bytes)
{
    if (stream == Stream::Err)
        std::fflush(stdout);
    std::fwrite(bytes.data(), 1, bytes.size(), stream == Stream::Out ? stdout : stderr);
}

bool IsTerminal(Stream stream)
{
    return ::isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

void RewriteLine(Stream stream, const WString& text)
{
    WriteText(stream, TEXT("\r\x1b[K") + text);
}
