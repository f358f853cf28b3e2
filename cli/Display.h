// Text for people: a file name can hold control characters that would drive a terminal.
#pragma once

#include "Console.h"
#include "WideText.h"

// C0 controls, DEL and C1 controls written as \xHH; every other unit stays.
WString EscapeControls(const WString& text);

// The text as it should reach the stream: escaped when the stream is a terminal.
WString Shown(Stream stream, const WString& text);

// One line (given without its line end) on the stream, escaped when it is a terminal.
void WriteLine(Stream stream, const WString& line);

// "zorvak-scan: message" on standard error.
void ShowError(const WString& message);
