// The project's one formatter, the same on every build: the C libraries of the builds
// disagree on what %s means in wide printf.
#pragma once

#include "WString.h"

#include <cstdarg>

// printf-style formatting in which %s (and %ls) take a wide string and %hs a
// narrow one; %c, %d, %i, %u, %x, %X, %o, %p and %% as in C, with flags
// (-, 0, +, space, #), width and precision (also *). Same result on every build.
WString FormatV(const WCHAR* format, va_list args);
WString Format(const WCHAR* format, ...);
