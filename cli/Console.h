// The terminal the program writes to: standard output and standard error.
#pragma once

#include <string>

#include "WString.h"

enum class Stream { Out, Err };

// Writes text: UTF-16 to a Windows console, UTF-8 to anything else.
void WriteText(Stream stream, const WString& text);
// Whether WriteText writes ShownBytes of its text to the stream (anything but a Windows
// console), so that text can be converted ahead, off the writing thread.
bool TakesBytes(Stream stream);
// Bytes that ShownBytes gave, where TakesBytes: written as WriteText would write their text.
void WriteBytes(Stream stream, const std::string& bytes);
bool IsTerminal(Stream stream);
// On a terminal: replaces the line the cursor is on with text (no line end), by an escape
// sequence where the terminal reads them, else by the console's own calls.
void RewriteLine(Stream stream, const WString& text);
