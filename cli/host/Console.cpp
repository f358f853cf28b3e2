#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "Console.h"

// Standard output keeps the C library's buffer: a line at a time on a terminal, in blocks
// otherwise, flushed at exit. It is flushed before anything goes to standard error, so that
// the two keep their order when they end up together.
void WriteText(Stream stream, const WString& text)
{
    // Host names that are not UTF-8 go out as their own bytes, as scripts expect them.
    const std::string bytes = ToUtf8Escaped(text).value_or(ToUtf8(text));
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
    const std::optional<std::string> bytes = ToUtf8Escaped(path);
    struct stat info;
    return bytes && ::stat(bytes->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SetEnvironment(const WString& name, const WString& value)
{
    const std::optional<std::string> bytes = ToUtf8Escaped(value); // a host path
    return bytes && ::setenv(ToUtf8(name).c_str(), bytes->c_str(), 1) == 0;
}

bool GetEnvironment(const WString& name, WString& value)
{
    const char* text = std::getenv(ToUtf8(name).c_str());
    if (text == nullptr)
        return false;
    value = FromUtf8(text);
    return true;
}

std::string UtcTimestamp()
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc = {};
    ::gmtime_r(&now.tv_sec, &utc);
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

std::FILE* OpenFile(const WString& path, const char* mode)
{
    return std::fopen(ToUtf8(path).c_str(), mode);
}
