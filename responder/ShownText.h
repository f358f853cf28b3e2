// Text for people: a file name can hold control characters that would drive a terminal, and a
// host name need not be UTF-8.
#pragma once

#include <string>

#include "WString.h"

// C0 controls, DEL and C1 controls written as \xHH; every other unit stays.
WString EscapeControls(const WString& text);

// The bytes that show the text: a host name under its own bytes; a text that names no bytes
// (a lone surrogate that no escape made) with U+FFFD for what has no counterpart.
std::string ShownBytes(const WString& text);
