// Text for people: a file name can hold control characters that would drive a terminal, and a
// host name need not be UTF-8.
#pragma once

#include <string>

#include "WString.h"

// C0 controls, DEL and C1 controls written as \xHH; every other unit stays.
WString EscapeControls(const WString& text);

// A name or path in line output: one line that gives the name back whole (UnescapeName).
// "\xHH" is the byte HH: a C0 control or DEL, or a backslash of the name itself (never a
// separator); "\u00HH" is a C1 control; a backslash that would read as either is written
// "\x5c". Everything else stays; bytes that are not UTF-8 go out as they are.
WString EscapeName(const WString& name);
// The same, appended to shown.
void AppendEscapedName(WString& shown, const WString& name);
// Its bytes (ShownBytes), appended to bytes: room holds the escaped name where it is not ASCII.
void AppendEscapedNameBytes(std::string& bytes, const WString& name, WString& room);
// The same as valid text, for the report: a byte that is not UTF-8 is "\xHH" too.
WString EscapeNameAsText(const WString& name);
// The name that EscapeName showed; text that is no escape stays as it is.
WString UnescapeName(const WString& shown);

// The bytes that show the text: a host name under its own bytes; a text that names no bytes
// (a lone surrogate that no escape made) with U+FFFD for what has no counterpart.
std::string ShownBytes(const WString& text);
// The same, appended to bytes: no string of its own where the text is ASCII.
void AppendShownBytes(std::string& bytes, const WString& text);
