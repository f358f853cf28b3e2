// The one rule for the host's names and paths as they cross into the project's texts and back.
#pragma once

#include "WString.h"

#include <optional>

// The host's names are bytes, mostly UTF-8 but not always. Each byte that is not part of
// valid UTF-8 becomes its own unit U+DC80..U+DCFF (a lone surrogate, which valid UTF-8
// never gives) and turns back into the same byte, so any name survives the trip.
WString FromUtf8Escaped(const std::string& bytes);
// One name of a directory listing: escaped as above, and its backslashes too (U+DC5C), since
// a Windows path would read them as separators. ToUtf8Escaped gives them back as backslashes.
WString FromHostName(const std::string& name);
// No result for a text that names no bytes exactly: a lone surrogate outside those
// escapes, or escapes whose bytes would read back as other text (U+DCC3 U+DCA9 is "é").
std::optional<std::string> ToUtf8Escaped(const WString& text);
