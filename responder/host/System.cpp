/*
 * File, environment and clock helpers for the POSIX host this runs on. Each takes a WString,
 * converts it to host bytes with ToUtf8Escaped, and fails when that conversion yields nothing.
 * Some of them set errno to EINVAL in that case, so that LastSystemError, which reads errno, can
 * give a reason along with ordinary system failures.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include <winmodel_beneath.h>

#include "Descriptor.h"
#include "HostName.h"
#include "System.h"
#include "Utf8.h"

bool IsDirectory(const WString& path)
{
    const std::optional<std::string> bytes = ToUtf8Escaped(path);
    struct stat info;
    return bytes && ::stat(bytes->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool SetEnvironment(const WString& name, const WString& value)
{
    const std::optional<std::string> nameBytes = ToUtf8Escaped(name);
    const std::optional<std::string> valueBytes = ToUtf8Escaped(value); // a host path
    // The final 1 lets setenv overwrite a value already set for the name.
    if (!nameBytes || !valueBytes || ::setenv(nameBytes->c_str(), valueBytes->c_str(), 1) != 0)
        return false;
    winmodel::WindowsDirectoryChanged(); // it may have been SystemRoot
    return true;
}

bool GetEnvironment(const WString& name, WString& value)
{
    const std::optional<std::string> nameBytes = ToUtf8Escaped(name);
    // A name that can't be converted reads as unset, just like a missing variable.
    const char* text = nameBytes ? std::getenv(nameBytes->c_str()) : nullptr;
    if (text == nullptr)
        return false;
    value = FromUtf8Escaped(text);
    return true;
}

std::string UtcTimestamp()
{
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc = {};
    ::gmtime_r(&now.tv_sec, &utc);
    char text[64];
    // UTC with milliseconds truncated, not rounded: 123456789 ns gives ".123".
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

std::FILE* OpenFile(const WString& path, const char* mode)
{
    const std::optional<std::string> bytes = ToUtf8Escaped(path);
    if (!bytes) {
        // EINVAL stands in errno so a caller's LastSystemError has a reason even though fopen was
        // never called.
        errno = EINVAL;
        return nullptr;
    }
    return std::fopen(bytes->c_str(), mode);
}

FileText ReadRegularFile(const WString& path, size_t limit)
{
    using Result = FileText::Result;
    FileText file;
    const std::optional<std::string> bytes = ToUtf8Escaped(path);
    if (!bytes) {
        file.error = TEXT("not a host path");
        return file;
    }
    // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come.
    const Descriptor fd(::open(bytes->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info;
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0) {
        // On an open or stat failure only error is filled in; result is not set here.
        file.error = LastSystemError();
        return file;
    }
    // FIFOs, devices and directories come back NotRegular without a byte read.
    if (!S_ISREG(info.st_mode)) {
        file.result = Result::NotRegular;
        return file;
    }
    file.size = static_cast<unsigned long long>(info.st_size);
    // The size from fstat is checked first, so a file already over limit is never read.
    if (file.size > limit) {
        file.result = Result::TooLarge;
        return file;
    }
    file.text.reserve(static_cast<size_t>(file.size));
    size_t grown = 0;
    switch (ReadAtMost(fd.get(), limit, file.text, grown)) {
    case ReadResult::Read:
        file.result = Result::Read;
        break;
    // A file that outgrows limit between fstat and the read also ends TooLarge, with size taken
    // from grown rather than from fstat.
    case ReadResult::TooLarge:
        file.size = grown;
        file.result = Result::TooLarge;
        break;
    case ReadResult::Failed:
        file.error = LastSystemError();
        break;
    }
    return file;
}

bool ReplaceFile(const WString& from, const WString& to)
{
    const std::optional<std::string> fromBytes = ToUtf8Escaped(from);
    const std::optional<std::string> toBytes = ToUtf8Escaped(to);
    if (!fromBytes || !toBytes) {
        errno = EINVAL;
        return false;
    }
    // On POSIX, rename replaces an existing target in one step.
    return std::rename(fromBytes->c_str(), toBytes->c_str()) == 0;
}

bool RemoveFile(const WString& path)
{
    const std::optional<std::string> bytes = ToUtf8Escaped(path);
    return bytes && std::remove(bytes->c_str()) == 0;
}

WString LastSystemError()
{
    // Reads errno, so it must run before any other call can change errno.
    return FromUtf8(std::strerror(errno));
}
