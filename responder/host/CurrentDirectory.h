// The current directory, against which the host's relative paths are told absolute.
#pragma once

#include <optional>
#include <string>

// Its host bytes; nothing, with errno set, where it can't be read (it was removed).
std::optional<std::string> CurrentDirectory();

// An absolute path without empty and "." components; ".." stays, as a link may stand before it.
template <class Unit> std::basic_string<Unit> Tidy(const std::basic_string<Unit>& absolute)
{
    std::basic_string<Unit> tidy;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t end = absolute.find(Unit('/'), start);
        if (end == std::basic_string<Unit>::npos)
            end = absolute.size();
        const size_t size = end - start;
        if (size != 0 && !(size == 1 && absolute[start] == Unit('.'))) {
            tidy += Unit('/');
            tidy.append(absolute, start, size);
        }
        start = end + 1;
    }
    return tidy.empty() ? std::basic_string<Unit>(1, Unit('/')) : tidy;
}
