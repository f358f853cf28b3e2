/*
 * Joins a relative host path to the current directory and tidies it; an empty or rooted path comes
 * back unchanged.
 */
#include "AbsolutePath.h"

#include "CurrentDirectory.h"
#include "HostName.h"

std::optional<WString> AbsolutePath(const WString& path)
{
    if (path.empty() || path[0] == TEXT('/'))
        return path;
    const std::optional<std::string> current = CurrentDirectory();
    if (!current)
        return std::nullopt;
    return Tidy(FromHostName(*current) + TEXT("/") + path);
}
