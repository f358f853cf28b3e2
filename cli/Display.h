// Text for people: its control characters escaped, on a terminal and in a pipe alike.
#pragma once

#include "Console.h"
#include "WString.h"

// One line (given without its line end) on the stream, escaped.
void WriteLine(Stream stream, const WString& line);

// "zorvak-scan: message" on standard error.
void ShowError(const WString& message);
