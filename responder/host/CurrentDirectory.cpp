/*
 * Reads the current directory's bytes, doubling a buffer from 4096 bytes while getcwd reports
 * ERANGE; any other failure gives nothing.
 */
#include "CurrentDirectory.h"

#include <unistd.h>

#include <cerrno>

std::optional<std::string> CurrentDirectory()
{
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
}
