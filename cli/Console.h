// What the scanner needs of the system it runs on, apart from the engine's own calls.
#pragma once

#include <cstdio>
#include <string>

#include "WideText.h"

enum class Stream { Out, Err };

// Writes text: UTF-16 to a Windows console, UTF-8 to anything else.
void WriteText(Stream stream, const WString& text);
bool IsTerminal(Stream stream);

bool IsDirectory(const WString& path);
bool SetEnvironment(const WString& name, const WString& value);
// False when the variable is not set.
bool GetEnvironment(const WString& name, WString& value);

// The current time in UTC, ISO 8601 to the millisecond: "2024-05-01T12:00:00.000Z".
std::string UtcTimestamp();

// fopen with a wide path; mode is "ab" or "wb".
std::FILE* OpenFile(const WString& path, const char* mode);
