// UTF-8 for terminals, files and the host's values.
#pragma once

#include "WString.h"

#include <optional>

// What has no counterpart (an unpaired surrogate; a UTF-8 sequence that is cut, overlong,
// a surrogate or past U+10FFFF) becomes one U+FFFD for each maximal invalid part, as
// Unicode recommends.
std::string ToUtf8(const WString& text);
WString FromUtf8(const std::string& text);
// The same, but such text gives no result: a name with no exact counterpart names nothing.
std::optional<std::string> ToUtf8Strict(const WString& text);
std::optional<WString> FromUtf8Strict(const std::string& text);
