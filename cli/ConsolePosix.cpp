/*
 * Carries out the console calls on a POSIX host: text goes out as UTF-8 through the C streams, and
 * the terminal test, directory test and environment setting go through POSIX calls.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Console.h"

void WriteText(Stream stream, const WString& text)
{
    const std::string bytes = ToUtf8(text);
    std::FILE* file = stream == Stream::Out ? stdout : stderr;
    // Flushed after each write, so no text waits in the C buffer when the next write comes.
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fflush(file);
}

bool IsTerminal(Stream stream)
{
    return ::isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

bool IsDirectory(const WString& path)
{
    const std::optional<std::string> bytes = ToUtf8Escaped(path);
    struct stat info;
    // A path that ToUtf8Escaped gives no bytes for counts as no directory.
    return bytes && ::stat(bytes->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SetEnvironment(const WString& name, const WString& value)
{
    const std::optional<std::string> bytes = ToUtf8Escaped(value); // a host path
    return bytes && ::setenv(ToUtf8(name).c_str(), bytes->c_str(), 1) == 0;
}
