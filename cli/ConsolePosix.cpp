#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Console.h"

// Standard output keeps the C library's buffer: a line at a time on a terminal, in blocks
// otherwise, flushed at exit. It is flushed before anything goes to standard error, so that
// the two keep their order when they end up together.
void WriteText(Stream stream, const WString& text)
{
    const std::string bytes = ToUtf8(text);
    if (stream == Stream::Err)
        std::fflush(stdout);
    std::fwrite(bytes.data(), 1, bytes.size(), stream == Stream::Out ? stdout : stderr);
}

bool IsTerminal(Stream stream)
{
    return ::isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

bool IsDirectory(const WString& path)
{
    struct stat info;
    return ::stat(ToUtf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SetEnvironment(const WString& name, const WString& value)
{
    return ::setenv(ToUtf8(name).c_str(), ToUtf8(value).c_str(), 1) == 0;
}
