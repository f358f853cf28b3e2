// A path given on the command line, made absolute without looking at what it names, so that
// a path beneath --root is told as such however the two were spelt.
#pragma once

#include <optional>

#include "WString.h"

// Relative to the current directory; "." and empty components dropped, ".." kept (a link
// may stand before it). Nothing where the current directory can't be read (it was removed),
// with errno set: against any stand-in the path would name another file.
std::optional<WString> AbsolutePath(const WString& path);
