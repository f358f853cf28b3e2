// The SHA-256 of a whole file, read through the platform's file calls.
#pragma once

#include <optional>
#include <string>

#include "WString.h"

// Lower-case hex; nothing when the file can't be read or hashed.
std::optional<std::string> Sha256OfFile(const WString& path);
