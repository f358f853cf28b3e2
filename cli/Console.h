// What the scanner needs of the system it runs on, apart from the engine's own calls.
#pragma once

#include "WideText.h"

enum class Stream { Out, Err };

// Writes text: UTF-16 to a Windows console, UTF-8 to anything else.
void WriteText(Stream stream, const WString& text);
bool IsTerminal(Stream stream);

bool IsDirectory(const WString& path);
bool SetEnvironment(const WString& name, const WString& value);
