/*
 * Makes a host path absolute by putting the current directory before a relative one and dropping
 * empty and "." components; ".." is kept as written.
 */
#include "AbsolutePath.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "HostName.h"

namespace {

WString CurrentDirectory()
{
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return TEXT("/");
        buffer.resize(buffer.size() * 2);
    }
    return FromHostName(buffer.c_str());
}

} // namespace

WString AbsolutePath(const WString& path)
{
    if (path.empty() || path[0] == TEXT('/'))
        return path;
    WString absolute = CurrentDirectory();
    size_t start = 0;
    // For example, "a//./b" with current directory "/home" gives "/home/a/b".
    while (start <= path.size()) {
        size_t end = path.find(TEXT('/'), start);
        if (end == WString::npos)
            end = path.size();
        const WString name = path.substr(start, end - start);
        if (!name.empty() && name != TEXT("."))
            absolute += (absolute.back() == TEXT('/') ? TEXT("") : TEXT("/")) + name;
        start = end + 1;
    }
    return absolute;
}
