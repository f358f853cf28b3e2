/*
 * Carries out the console calls on Windows: a console gets UTF-16 through WriteConsoleW, and any
 * other handle, such as a pipe or file, gets UTF-8 bytes through WriteFile.
 */
#include <windows.h>

#include "Console.h"

namespace {
HANDLE HandleOf(Stream stream)
{
    return ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}
} // namespace

void WriteText(Stream stream, const WString& text)
{
    const HANDLE handle = HandleOf(stream);
    DWORD written = 0;
    // The console takes the wide units as they are, counted in characters rather than bytes.
    if (IsTerminal(stream)) {
        ::WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const std::string bytes = ToUtf8(text);
    ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

bool IsTerminal(Stream stream)
{
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, which tells a console from a redirected
    // stream.
    return ::GetConsoleMode(HandleOf(stream), &mode) != FALSE;
}

bool IsDirectory(const WString& path)
{
    // A path that can't be found or read gives INVALID_FILE_ATTRIBUTES and counts as no directory.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SetEnvironment(const WString& name, const WString& value)
{
    return ::SetEnvironmentVariableW(name.c_str(), value.c_str()) != FALSE;
}
