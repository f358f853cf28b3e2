// Just enough JSON output for the scanner's report.
#pragma once

#include <string>

#include "WideText.h"

// Builds JSON text for the report: a literal for a boolean, and a quoted, escaped string from wide
// text.
inline std::string JsonBool(bool value)
{
    return value ? "true" : "false";
}

inline std::string JsonString(const WString& text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    // Escapes the UTF-8 bytes one at a time; bytes of 0x80 and up pass through unchanged, so
    // multibyte characters stay whole.
    for (const char byte : ToUtf8(text)) {
        const unsigned char unit = static_cast<unsigned char>(byte);
        if (unit == '"' || unit == '\\') {
            out += '\\';
            out += byte;
        } else if (unit == '\n') {
            out += "\\n";
        } else if (unit == '\r') {
            out += "\\r";
        } else if (unit == '\t') {
            out += "\\t";
        } else if (unit < 0x20) {
            out += "\\u00";
            out += hex[unit >> 4];
            out += hex[unit & 0xF];
        } else {
            out += byte;
        }
    }
    return out + "\"";
}
