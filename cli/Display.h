// Text for people on the terminal: escaped there, as it is, when a stream goes elsewhere.
#pragma once

#include "Console.h"
#include "WString.h"

// The text as it should reach the stream: escaped when the stream is a terminal.
WString Shown(Stream stream, const WString& text);

// One line (given without its line end) on the stream, escaped when it is a terminal.
void WriteLine(Stream stream, const WString& line);

// "zorvak-scan: message" on standard error.
void ShowError(const WString& message);
